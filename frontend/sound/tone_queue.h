// Tones handed to the speaker in a batch and waited out once: the speaker returns at
// once from each tone, so a sweep of hundreds of steps costs one wait, not hundreds.
#pragma once

#include <cstdint>

#include "common/terminal.h"
#include "host/speaker.h"

namespace quorven::frontend {

class ToneQueue {
 public:
  // The shortest time a tone sounds: shorter requests are raised to it.
  static constexpr double kShortestToneSeconds = 0.001;

  ToneQueue(common::Terminal& terminal, host::Speaker& speaker)
      : terminal_(terminal), speaker_(speaker) {}

  // Queues hz for seconds (raised to the shortest tone); hz <= 0 is silence.
  void Tone(double hz, double seconds);
  // Queues silence.
  void Silence(double seconds) { Tone(0.0, seconds); }
  // Waits, through the terminal's wait (no handler runs), until everything queued has
  // sounded.
  void Finish();

 private:
  common::Terminal& terminal_;
  host::Speaker& speaker_;
  bool pending_ = false;
  std::int64_t startMs_ = 0;  // clock time when the first queued tone began
  double queuedSeconds_ = 0;  // length of everything queued since then
};

}  // namespace quorven::frontend
