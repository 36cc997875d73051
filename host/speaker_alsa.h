// The PC speaker on a real sound device: square waves played through ALSA by the
// speaker's own thread, so Tone() returns at once and the node never waits on the device.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "host/speaker.h"

namespace quorven::host {

class AlsaSpeaker : public Speaker {
 public:
  static constexpr int kSampleRate = 48000;
  // Tones beyond this much queued sound are dropped (the node's clock can run faster
  // than the device when time is scaled).
  static constexpr double kMaxQueuedSeconds = 300.0;

  // Plays on the named ALSA PCM device. It is opened by the speaker's thread; when it
  // cannot be, every tone is dropped and TakeNotice says why, once.
  explicit AlsaSpeaker(std::string device = "default");
  ~AlsaSpeaker() override;
  AlsaSpeaker(const AlsaSpeaker&) = delete;
  AlsaSpeaker& operator=(const AlsaSpeaker&) = delete;

  void Tone(double hz, double seconds) override;
  std::string TakeNotice() override;
  // Waits at most limit until every queued tone has been handed to the device (or
  // dropped); true when that happened.
  bool WaitIdle(std::chrono::milliseconds limit);
  // Frames of tones (not of the silence between them) handed to the device so far.
  std::uint64_t framesPlayed() const;

 private:
  struct Worker;
  std::unique_ptr<Worker> worker_;
};

// Whether ALSA sees a sound card on this host.
bool SoundCardPresent();

}  // namespace quorven::host
