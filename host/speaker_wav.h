// A speaker that records everything played into a WAV file (mono, 16-bit PCM,
// 22050 Hz) instead of sounding it: for sysops without a sound device, demos and tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/speaker.h"
#include "host/speaker_square_wave.h"

namespace quorven::host {

class WavSpeaker : public Speaker {
 public:
  static constexpr int kSampleRate = 22050;

  // Creates (or empties) the file and writes a valid header for no samples. Throws
  // HostError when the file cannot be created.
  explicit WavSpeaker(const std::filesystem::path& path);
  ~WavSpeaker() override;
  WavSpeaker(const WavSpeaker&) = delete;
  WavSpeaker& operator=(const WavSpeaker&) = delete;

  // Appends the tone's samples and updates the header's sizes, so the file is a valid
  // WAV file after every tone. A write that fails stops the recording (see TakeNotice).
  void Tone(double hz, double seconds) override;
  std::string TakeNotice() override;

  // Bytes of sample data written so far.
  std::uint32_t dataBytes() const { return dataBytes_; }

 private:
  void Stop(const std::string& why);
  bool WriteAt(std::uint64_t offset, const void* bytes, std::size_t size);

  std::filesystem::path path_;
  int fd_ = -1;
  std::uint32_t dataBytes_ = 0;
  SquareWave wave_{kSampleRate};
  std::vector<std::int16_t> samples_;
  std::vector<unsigned char> bytes_;
  std::string notice_;
};

}  // namespace quorven::host
