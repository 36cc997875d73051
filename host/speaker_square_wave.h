// Square-wave synthesis of the PC speaker's tones as 16-bit samples, shared by the
// backends that make real sound or record it.
#pragma once

#include <cstdint>
#include <vector>

namespace quorven::host {

class SquareWave {
 public:
  static constexpr std::int16_t kAmplitude = 8000;  // about a quarter of full scale

  explicit SquareWave(int sampleRate) : sampleRate_(sampleRate) {}

  // Appends a tone's samples to out; hz <= 0 (or above half the sample rate, which
  // cannot be represented) is silence. The wave's phase runs on across tones, so a sweep
  // glides without clicks, and fractions of a sample are carried to the next tone, so
  // the total length matches the total duration to within one sample.
  void Render(double hz, double seconds, std::vector<std::int16_t>& out);
  // How many samples the next tone of this length will have.
  std::size_t SampleCount(double seconds) const;
  int sampleRate() const { return sampleRate_; }

 private:
  int sampleRate_;
  double phase_ = 0.0;  // in cycles, 0 <= phase < 1
  double carry_ = 0.0;  // fraction of a sample owed by earlier tones
};

}  // namespace quorven::host
