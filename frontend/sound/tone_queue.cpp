// The batch of tones: their total length is kept exactly (in seconds from the first
// tone's start), so rounding to the clock's milliseconds never adds up across tones.
#include "frontend/sound/tone_queue.h"

#include <algorithm>

namespace quorven::frontend {

void ToneQueue::Tone(double hz, double seconds) {
  if (!(seconds > 0.0)) return;
  seconds = std::max(seconds, kShortestToneSeconds);
  if (!pending_) {
    pending_ = true;
    startMs_ = terminal_.clock().NowMs();
    queuedSeconds_ = 0;
  }
  speaker_.Tone(hz, seconds);
  queuedSeconds_ += seconds;
}

void ToneQueue::Finish() {
  if (!pending_) return;
  pending_ = false;
  const double endMs = static_cast<double>(startMs_) + queuedSeconds_ * 1000.0;
  const double remainingMs = endMs - static_cast<double>(terminal_.clock().NowMs());
  if (remainingMs > 0) terminal_.Wait(remainingMs / 1000.0);
}

}  // namespace quorven::frontend
