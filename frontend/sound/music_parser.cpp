// Reads music strings element by element: a small scanner that skips blanks, a table
// of element letters, and one handler per element that updates the state or emits a
// note or a rest.
#include "frontend/sound/music_parser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>

namespace quorven::frontend {

namespace {

constexpr double kTimerClockHz = 1193182.0;
// Timer divisors of octave 0, C to B; each higher octave halves them.
constexpr std::array<double, 12> kOctave0Divisors = {18078, 17016, 16070, 15225, 14463, 13559,
                                                     12761, 12052, 11418, 10847, 10220, 9642};
constexpr int kMaxOctave = 6;
constexpr int kMinLength = 1;
constexpr int kMaxLength = 64;
constexpr int kMinTempo = 32;
constexpr int kMaxTempo = 255;
constexpr int kMaxNoteNumber = (kMaxOctave + 1) * 12;
// Digits beyond this value only make the number larger still; it saturates here.
constexpr long kNumberCap = 1'000'000;

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool AtEnd() {
    SkipBlanks();
    return pos_ >= text_.size();
  }
  char Peek() {
    SkipBlanks();
    return pos_ < text_.size() ? Upper(text_[pos_]) : '\0';
  }
  char Take() {
    const char c = Peek();
    if (pos_ < text_.size()) ++pos_;
    return c;
  }
  bool TakeIf(char upper) {
    if (Peek() != upper) return false;
    ++pos_;
    return true;
  }
  // A decimal number, saturating at kNumberCap; nullopt when no digit follows.
  std::optional<long> Number() {
    if (!IsDigit(Peek())) return std::nullopt;
    long value = 0;
    while (IsDigit(Peek())) {
      value = std::min(kNumberCap, value * 10 + (Take() - '0'));
    }
    return value;
  }
  // Lengthening of the dots that follow: each dot adds half of the previous addition.
  double DotFactor() {
    double factor = 1.0;
    double addition = 0.5;
    while (TakeIf('.')) {
      factor += addition;
      addition /= 2.0;
    }
    return factor;
  }

 private:
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  void SkipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

struct Context {
  Scanner& in;
  MusicState& state;
  MusicEvents& events;
};

bool InRange(long value, int low, int high) {
  return value >= low && value <= high;
}

double LengthSeconds(const MusicState& state, long length, double dotFactor) {
  return 240.0 / (static_cast<double>(length) * state.tempo) * dotFactor;
}

double SoundingFraction(MusicStyle style) {
  switch (style) {
    case MusicStyle::kLegato:
      return 1.0;
    case MusicStyle::kStaccato:
      return 0.75;
    case MusicStyle::kNormal:
      break;
  }
  return 0.875;
}

void Sound(Context& ctx, int noteIndex, double seconds) {
  const double hz = NoteFrequency(noteIndex / 12, noteIndex % 12);
  const double sounding = seconds * SoundingFraction(ctx.state.style);
  ctx.events.Note(hz, sounding);
  if (seconds > sounding) ctx.events.Rest(seconds - sounding);
}

// A note letter with an optional sharp or flat, length and dots.
void PlayLetter(Context& ctx, char letter) {
  static constexpr std::array<int, 7> kSemitoneOfLetter = {9, 11, 0, 2, 4, 5, 7};  // A..G
  int semitone = kSemitoneOfLetter[static_cast<std::size_t>(letter - 'A')];
  if (ctx.in.TakeIf('#') || ctx.in.TakeIf('+')) {
    ++semitone;
  } else if (ctx.in.TakeIf('-')) {
    --semitone;
  }
  const long length = ctx.in.Number().value_or(ctx.state.length);
  const double dots = ctx.in.DotFactor();
  if (!InRange(length, kMinLength, kMaxLength)) return;
  const int index = std::clamp(ctx.state.octave * 12 + semitone, 0, kMaxNoteNumber - 1);
  Sound(ctx, index, LengthSeconds(ctx.state, length, dots));
}

// Nn: note number n (1 = C of octave 0) at the default length; 0 is a rest.
void PlayNumber(Context& ctx, char) {
  const auto number = ctx.in.Number();
  const double dots = ctx.in.DotFactor();
  if (!number || !InRange(*number, 0, kMaxNoteNumber)) return;
  const double seconds = LengthSeconds(ctx.state, ctx.state.length, dots);
  if (*number == 0) {
    ctx.events.Rest(seconds);
    return;
  }
  Sound(ctx, static_cast<int>(*number - 1), seconds);
}

void Pause(Context& ctx, char) {
  const long length = ctx.in.Number().value_or(ctx.state.length);
  const double dots = ctx.in.DotFactor();
  if (!InRange(length, kMinLength, kMaxLength)) return;
  ctx.events.Rest(LengthSeconds(ctx.state, length, dots));
}

void SetOctave(Context& ctx, char) {
  if (const auto n = ctx.in.Number()) {
    ctx.state.octave = static_cast<int>(std::min<long>(*n, kMaxOctave));
  }
}

void OctaveUp(Context& ctx, char) {
  ctx.state.octave = std::min(ctx.state.octave + 1, kMaxOctave);
}
void OctaveDown(Context& ctx, char) {
  ctx.state.octave = std::max(ctx.state.octave - 1, 0);
}

void SetLength(Context& ctx, char) {
  const auto n = ctx.in.Number();
  if (n && InRange(*n, kMinLength, kMaxLength)) ctx.state.length = static_cast<int>(*n);
}

void SetTempo(Context& ctx, char) {
  const auto n = ctx.in.Number();
  if (n && InRange(*n, kMinTempo, kMaxTempo)) ctx.state.tempo = static_cast<int>(*n);
}

// MN, ML, MS set the style; MF and MB (foreground, background) are accepted: the
// player always returns when the string has been played.
void SetMode(Context& ctx, char) {
  switch (ctx.in.Peek()) {
    case 'N':
      ctx.state.style = MusicStyle::kNormal;
      break;
    case 'L':
      ctx.state.style = MusicStyle::kLegato;
      break;
    case 'S':
      ctx.state.style = MusicStyle::kStaccato;
      break;
    case 'F':
    case 'B':
      break;
    default:
      return;  // a lone M: what follows is read as an element of its own
  }
  ctx.in.Take();
}

using Handler = void (*)(Context&, char);
struct Element {
  char letter;
  Handler handle;
};
constexpr std::array<Element, 15> kElements = {{
    {'A', PlayLetter},
    {'B', PlayLetter},
    {'C', PlayLetter},
    {'D', PlayLetter},
    {'E', PlayLetter},
    {'F', PlayLetter},
    {'G', PlayLetter},
    {'N', PlayNumber},
    {'P', Pause},
    {'O', SetOctave},
    {'L', SetLength},
    {'T', SetTempo},
    {'M', SetMode},
    {'<', OctaveDown},
    {'>', OctaveUp},
}};

Handler FindHandler(char letter) {
  for (const Element& e : kElements) {
    if (e.letter == letter) return e.handle;
  }
  return nullptr;
}

}  // namespace

double NoteFrequency(int octave, int semitone) {
  octave = std::clamp(octave, 0, kMaxOctave);
  semitone = std::clamp(semitone, 0, 11);
  const double divisor =
      kOctave0Divisors[static_cast<std::size_t>(semitone)] / std::ldexp(1.0, octave);
  return kTimerClockHz / divisor;
}

void MusicParser::Play(std::string_view text, MusicEvents& events) {
  Scanner in(text);
  Context ctx{in, state_, events};
  while (!in.AtEnd()) {
    const char letter = in.Take();
    if (Handler handle = FindHandler(letter)) handle(ctx, letter);
  }
}

}  // namespace quorven::frontend
