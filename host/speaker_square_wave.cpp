// The square wave: high for the first half of each cycle, low for the second.
#include "host/speaker_square_wave.h"

#include <algorithm>
#include <cmath>

namespace quorven::host {

namespace {
// Longer tones are cut to this length: no caller asks for one, and it bounds memory.
constexpr double kLongestToneSeconds = 3600.0;
}  // namespace

std::size_t SquareWave::SampleCount(double seconds) const {
  if (!(seconds > 0.0)) return 0;
  seconds = std::min(seconds, kLongestToneSeconds);
  return static_cast<std::size_t>(carry_ + seconds * sampleRate_);
}

void SquareWave::Render(double hz, double seconds, std::vector<std::int16_t>& out) {
  if (!(seconds > 0.0)) return;
  seconds = std::min(seconds, kLongestToneSeconds);
  const std::size_t count = SampleCount(seconds);
  carry_ = carry_ + seconds * sampleRate_ - static_cast<double>(count);
  const bool audible = hz > 0.0 && hz < sampleRate_ / 2.0;
  const double step = audible ? hz / sampleRate_ : 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!audible) {
      out.push_back(0);
      continue;
    }
    out.push_back(phase_ < 0.5 ? kAmplitude : static_cast<std::int16_t>(-kAmplitude));
    phase_ += step;
    if (phase_ >= 1.0) phase_ -= std::floor(phase_);
  }
}

}  // namespace quorven::host
