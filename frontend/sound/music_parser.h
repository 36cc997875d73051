// The PC music macro language: turns a music string into notes and rests for a small
// interface. Octave, default length, tempo and style persist from one string to the next,
// as the language's state did on the PC.
#pragma once

#include <string_view>

namespace quorven::frontend {

// What a music string plays, in order. A note's silent part (its style leaves part of
// its length unsounded) arrives as a rest right after it.
class MusicEvents {
 public:
  virtual ~MusicEvents() = default;
  // Sounds hz for seconds (> 0).
  virtual void Note(double hz, double seconds) = 0;
  // Silence for seconds (> 0).
  virtual void Rest(double seconds) = 0;
};

// How much of a note's length sounds.
enum class MusicStyle { kNormal, kLegato, kStaccato };

struct MusicState {
  int octave = 4;   // 0-6
  int length = 4;   // 1 whole note, 4 quarter, ... 64
  int tempo = 120;  // quarter notes per minute, 32-255
  MusicStyle style = MusicStyle::kNormal;
};

// The frequency in hertz of a semitone (0 = C ... 11 = B) of an octave (0-6), from the
// PC timer's divisors: A of octave 2 is 440 Hz.
double NoteFrequency(int octave, int semitone);

class MusicParser {
 public:
  // Plays one string into events. Elements it does not know, and elements with a number
  // outside their range, are skipped; blanks are ignored. Never throws on any input.
  void Play(std::string_view text, MusicEvents& events);

  const MusicState& state() const { return state_; }
  void Reset() { state_ = MusicState{}; }

 private:
  MusicState state_;
};

}  // namespace quorven::frontend
