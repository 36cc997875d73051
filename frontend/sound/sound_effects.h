// The numbered sound effects and the primitives they are built from: a tone measured in
// PC timer ticks, a sweep of tones, a pause, a music string and the bell. Everything
// plays on the local speaker only; each call returns when its sound has ended.
#pragma once

#include <string_view>

#include "common/terminal.h"
#include "frontend/sound/music_parser.h"
#include "frontend/sound/tone_queue.h"
#include "host/speaker.h"

namespace quorven::frontend {

class SoundEffects {
 public:
  static constexpr double kTicksPerSecond = 18.2;  // the PC timer's tick rate
  static constexpr int kFirstEffect = 1;
  static constexpr int kLastEffect = 15;

  SoundEffects(common::Terminal& terminal, host::Speaker& speaker);

  // Plays effect 1-15. Any other number shows "Not in the range of Bleepo." on the
  // local screen and pauses 2 seconds without a sound.
  void PlaySoundEffect(int number);
  // Plays a string of the music macro language; octave, length, tempo and style carry
  // over to the next string.
  void PlayMusic(std::string_view text);
  // hz for ticks of the PC timer (fractions allowed; raised to the shortest tone).
  void PlayTone(double hz, double ticks);
  // The bell count times: the terminal's beep followed by a pause of 8 ticks.
  void PlayBell(int count);

  // Building blocks for the effect table: they queue without waiting; Settle waits
  // until everything queued has sounded.
  void QueueTone(double hz, double ticks);
  // Tones from hz `from` to `to` (either direction) in steps of `step` hz, each lasting
  // ticks.
  void QueueSweep(int from, int to, int step, double ticks);
  void QueuePause(double seconds) { tones_.Silence(seconds); }
  void QueueMusic(std::string_view text);
  void Settle() { tones_.Finish(); }

 private:
  common::Terminal& terminal_;
  ToneQueue tones_;
  MusicParser music_;
};

}  // namespace quorven::frontend
