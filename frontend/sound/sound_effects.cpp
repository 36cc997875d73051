// The effect table: one small function per effect number, built from the primitives.
#include "frontend/sound/sound_effects.h"

#include <array>
#include <cstdlib>

#include "frontend/sound/tunes.h"

namespace quorven::frontend {

namespace {

constexpr std::string_view kOutOfRange = "Not in the range of Bleepo.";
constexpr double kOutOfRangePauseSeconds = 2.0;
// Eight ticks at 18.2 a second are about 0.44 seconds.
constexpr double kBellPauseTicks = 8.0;

void RisingSweeps(SoundEffects& s) {
  // Each sweep is 801 tones. 0.0001 ticks is about 5 microseconds, which the queue raises to its 1
  // ms minimum, so one sweep lasts about 0.8 seconds.
  for (int i = 0; i < 3; ++i) s.QueueSweep(200, 1000, 1, 0.0001);
}

void RiseAndFall(SoundEffects& s) {
  for (int i = 0; i < 3; ++i) {
    s.QueueSweep(400, 1000, 1, 0.0001);
    // Both tick values lie below the queue's 1 ms minimum, so rise and fall step at the same pace;
    // the fall takes longer only because it has 801 tones against 601.
    s.QueueSweep(1000, 200, 1, 0.001);
  }
  s.QueuePause(2.0);
}

void Chirps(SoundEffects& s) {
  for (int i = 0; i < 6; ++i) s.QueueSweep(800, 1000, 1, 0.001);
}

void Arpeggios(SoundEffects& s) {
  struct Step {
    double hz;
    double ticks;
  };
  static constexpr std::array<Step, 6> kSteps = {
      {{450, 2.5}, {550, 2.5}, {650, 3.5}, {450, 2.5}, {550, 2.5}, {650, 3.5}}};
  for (int i = 0; i < 3; ++i) {
    for (const Step& step : kSteps) s.QueueTone(step.hz, step.ticks);
  }
  s.QueuePause(1.0);
}

void QueueTwoTone(SoundEffects& s, int times) {
  for (int i = 0; i < times; ++i) {
    s.QueueTone(550, 9);
    s.QueueTone(400, 9);
  }
}

void Alarm(SoundEffects& s) {
  for (int i = 0; i < 8; ++i) {
    // Steps of 10 Hz cut the rise to 61 tones and the fall to 81, so one round takes about 0.14
    // seconds.
    s.QueueSweep(400, 1000, 10, 0.0001);
    s.QueueSweep(1000, 200, 10, 0.001);
  }
  s.QueuePause(1.0);
  QueueTwoTone(s, 9);
  for (int i = 0; i < 3; ++i) {
    s.QueueSweep(400, 1000, 1, 0.0001);
    s.QueueSweep(1000, 200, 1, 0.001);
  }
}

void March(SoundEffects& s) {
  // The first string only sets length and tempo; they reach the later strings because the one
  // parser keeps its state between calls.
  for (std::string_view text : MarchStrings()) s.PlayMusic(text);
}

void TuneAndBells(SoundEffects& s) {
  s.PlayMusic("A8B1F2FFFF20f10");
  s.PlayBell(5);
}

void LongBeep(SoundEffects& s) {
  s.QueueTone(800, 40);
}

void QueueAlternating(SoundEffects& s, int times, double lowHz, double highHz, double ticks) {
  for (int i = 0; i < times; ++i) {
    s.QueueTone(lowHz, ticks);
    s.QueueTone(highHz, ticks);
  }
}

void Trill(SoundEffects& s) {
  QueueAlternating(s, 18, 400, 800, 1);
  s.QueuePause(1.0);
}

void NineBells(SoundEffects& s) {
  // PlayBell waits out its own pauses, so the three groups run together as nine evenly spaced
  // bells.
  for (int i = 0; i < 3; ++i) s.PlayBell(3);
  s.QueuePause(1.0);
}

void FastTrill(SoundEffects& s) {
  // 0.05 ticks is about 2.7 ms, above the queue's minimum, so the 450 tones keep their length and
  // last about 1.2 seconds.
  QueueAlternating(s, 225, 400, 800, 0.05);
}

void Warble(SoundEffects& s) {
  QueueAlternating(s, 40, 800, 1200, 0.5);
}

void PageSignal(SoundEffects& s) {
  for (int i = 0; i < 2; ++i) {
    s.QueueTone(400, 1);
    s.QueueTone(800, 1);
    s.QueueTone(400, 1);
    s.QueuePause(0.5);
  }
}

void TwoTone(SoundEffects& s) {
  QueueTwoTone(s, 2);
}

void LongTune(SoundEffects& s) {
  for (std::string_view text : LongTuneStrings()) s.PlayMusic(text);
}

using Effect = void (*)(SoundEffects&);
// The position is the effect number minus kFirstEffect, so reordering entries renumbers the
// effects. A new effect needs kLastEffect raised with it; a slot without an initialiser would hold
// a null pointer.
constexpr std::array<Effect, SoundEffects::kLastEffect> kEffects = {
    RisingSweeps, RiseAndFall, Chirps,    Arpeggios, Alarm,      March,   TuneAndBells, LongBeep,
    Trill,        NineBells,   FastTrill, Warble,    PageSignal, TwoTone, LongTune,
};

}  // namespace

SoundEffects::SoundEffects(common::Terminal& terminal, host::Speaker& speaker)
    : terminal_(terminal), tones_(terminal, speaker) {}

void SoundEffects::PlaySoundEffect(int number) {
  if (number < kFirstEffect || number > kLastEffect) {
    terminal_.local().Print(kOutOfRange);
    terminal_.local().NewLine();
    terminal_.Wait(kOutOfRangePauseSeconds);
    return;
  }
  kEffects[static_cast<size_t>(number - kFirstEffect)](*this);
  // Most effects only queue their sound, so the wait happens here; after one that has already
  // settled this returns at once.
  Settle();
}

void SoundEffects::QueueTone(double hz, double ticks) {
  tones_.Tone(hz, ticks / kTicksPerSecond);
}

void SoundEffects::QueueSweep(int from, int to, int step, double ticks) {
  step = std::abs(step);
  if (step == 0) step = 1;
  const int direction = to >= from ? 1 : -1;
  // The start always sounds, the end only when the step divides the distance: 400 to 1000 by 10
  // gives 61 tones, while 100 to 125 by 10 stops at 120.
  const int count = std::abs(to - from) / step + 1;
  for (int i = 0; i < count; ++i) QueueTone(from + direction * step * i, ticks);
}

namespace {

// Music events as tones of the queue.
class QueueMusicEvents : public MusicEvents {
 public:
  explicit QueueMusicEvents(ToneQueue& tones) : tones_(tones) {}
  void Note(double hz, double seconds) override { tones_.Tone(hz, seconds); }
  void Rest(double seconds) override { tones_.Silence(seconds); }

 private:
  ToneQueue& tones_;
};

}  // namespace

void SoundEffects::QueueMusic(std::string_view text) {
  QueueMusicEvents events(tones_);
  music_.Play(text, events);
}

void SoundEffects::PlayMusic(std::string_view text) {
  QueueMusic(text);
  Settle();
}

void SoundEffects::PlayTone(double hz, double ticks) {
  QueueTone(hz, ticks);
  Settle();
}

void SoundEffects::PlayBell(int count) {
  for (int i = 0; i < count; ++i) {
    // Earlier tones must end before the terminal beeps, or the bell would sound over them. This
    // also spaces the bells, by waiting out the pause queued in the previous round.
    Settle();
    terminal_.Beep();
    QueueTone(0.0, kBellPauseTicks);
  }
  Settle();
}

}  // namespace quorven::frontend
