// The ANSI parser's byte rules and its table of command letters.
#include "common/ansi/ansi_parser.h"

#include <algorithm>
#include <cstring>

#include "common/text.h"

namespace quorven::common {

namespace {

constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;
constexpr std::uint8_t kShiftOut = 14;

// Numbers far outside the screen all clamp the same way; this keeps them in an int.
constexpr std::int64_t kNumberLimit = 100000;

int ReadNumber(std::string_view text) {
  return static_cast<int>(std::clamp(NumericValue(text), -kNumberLimit, kNumberLimit));
}

}  // namespace

struct AnsiParser::Command {
  char letter;
  void (*run)(AnsiParser&, AnsiSink&);  // nullptr: a letter that only ends the sequence
};

const AnsiParser::Command* AnsiParser::FindCommand(std::uint8_t letter) {
  static constexpr Command kCommands[] = {
      {'A', &AnsiParser::Up},           {'B', &AnsiParser::Down},
      {'C', &AnsiParser::Forward},      {'D', &AnsiParser::Back},
      {'H', &AnsiParser::Position},     {'f', &AnsiParser::Position},
      {'s', &AnsiParser::Save},         {'u', &AnsiParser::Restore},
      {'J', &AnsiParser::EraseDisplay}, {'K', &AnsiParser::EraseInLine},
      {'m', &AnsiParser::Rendition},    {'M', nullptr},
  };
  static constexpr auto kIndex = [] {
    std::array<std::int8_t, 128> index{};
    index.fill(-1);
    for (std::size_t i = 0; i < std::size(kCommands); ++i) {
      index[static_cast<std::uint8_t>(kCommands[i].letter)] = static_cast<std::int8_t>(i);
    }
    return index;
  }();
  if (letter >= kIndex.size() || kIndex[letter] < 0) return nullptr;
  return &kCommands[static_cast<std::uint8_t>(kIndex[letter])];
}

void AnsiParser::Reset() {
  inEscape_ = false;
  inMusic_ = false;
  musicLen_ = 0;
  seqLen_ = 0;
}

void AnsiParser::FeedPieces(std::string_view bytes, AnsiSink& sink) {
  const char* at = bytes.data();
  const char* const end = at + bytes.size();
  while (at != end) {
    if (inMusic_) {
      at = FeedMusic(at, end, sink);
    } else if (inEscape_) {
      at = FeedEscape(at, end, sink);
    } else {
      at = FeedText(at, end, sink);
    }
  }
  sink.FeedDone();
}

// Outside a sequence: a run of plain bytes is printed in one piece.
const char* AnsiParser::FeedText(const char* at, const char* end, AnsiSink& sink) {
  const auto c = static_cast<std::uint8_t>(*at);
  if (!kSpecial[c]) {
    const char* run = at + 1;
    while (run != end && !kSpecial[static_cast<std::uint8_t>(*run)]) ++run;
    sink.Print(std::string_view(at, static_cast<std::size_t>(run - at)));
    return run;
  }
  if (c == kEsc) {
    inEscape_ = true;
    seqLen_ = 0;
  } else if (c == kCr) {
    sink.CarriageReturn();
  } else {
    sink.LineFeed();
  }
  return at + 1;
}

// Inside a sequence: plain collected bytes are taken in a tight loop; the byte that
// ends or breaks off the sequence goes through the full rules.
const char* AnsiParser::FeedEscape(const char* at, const char* end, AnsiSink& sink) {
  std::size_t len = seqLen_;
  while (at != end && len <= kMaxSequence && kCollected[static_cast<std::uint8_t>(*at)]) {
    seq_[len++] = *at++;
  }
  seqLen_ = len;
  if (at != end) EscapeByte(static_cast<std::uint8_t>(*at++), sink);
  return at;
}

// Inside a music sequence: everything up to SO is dropped, or up to the bound.
const char* AnsiParser::FeedMusic(const char* at, const char* end, AnsiSink& sink) {
  const std::size_t room = kMaxMusic - musicLen_;  // the byte that fills it ends the music
  const auto avail = static_cast<std::size_t>(end - at);
  const std::size_t look = std::min(room, avail);
  if (const void* so = std::memchr(at, kShiftOut, look)) {
    sink.MusicDropped();
    Reset();
    return static_cast<const char*>(so) + 1;
  }
  if (look == room) {
    sink.MusicDropped();
    Reset();
    return at + room;
  }
  musicLen_ += avail;
  return end;
}

void AnsiParser::EscapeByte(std::uint8_t c, AnsiSink& sink) {
  if (seqLen_ == 1 && seq_[0] == '[' && c == 'M') {
    inEscape_ = false;
    inMusic_ = true;
    musicLen_ = 0;
    seqLen_ = 0;
    return;
  }
  if (const Command* command = FindCommand(c)) {
    if (command->run != nullptr) {
      command->run(*this, sink);
    } else {
      sink.Print(Sequence());
    }
    Reset();
    return;
  }
  if (c <= ' ' || seqLen_ > kMaxSequence) {
    BreakOff(sink);  // c itself is dropped
    return;
  }
  seq_[seqLen_++] = static_cast<char>(c);
}

void AnsiParser::BreakOff(AnsiSink& sink) {
  if (seqLen_ > 0) sink.Print(Sequence());
  Reset();
}

int AnsiParser::Count() const {
  const std::string_view seq = Sequence();
  const int n = seq.empty() ? 0 : ReadNumber(seq.substr(1));
  return std::max(n, 1);
}

void AnsiParser::Up(AnsiParser& p, AnsiSink& s) {
  s.CursorUp(p.Count());
}
void AnsiParser::Down(AnsiParser& p, AnsiSink& s) {
  s.CursorDown(p.Count());
}
void AnsiParser::Forward(AnsiParser& p, AnsiSink& s) {
  s.CursorForward(p.Count());
}
void AnsiParser::Back(AnsiParser& p, AnsiSink& s) {
  s.CursorBack(p.Count());
}

void AnsiParser::Position(AnsiParser& p, AnsiSink& s) {
  const std::string_view seq = p.Sequence();
  const std::string_view args = seq.empty() ? seq : seq.substr(1);
  const std::size_t semi = args.find(';');
  const int row = ReadNumber(args);
  const int col = semi == std::string_view::npos ? 1 : ReadNumber(args.substr(semi + 1));
  s.CursorPosition(row, col);
}

void AnsiParser::Save(AnsiParser&, AnsiSink& s) {
  s.SavePosition();
}
void AnsiParser::Restore(AnsiParser&, AnsiSink& s) {
  s.RestorePosition();
}
void AnsiParser::EraseDisplay(AnsiParser&, AnsiSink& s) {
  s.EraseScreen();
}
void AnsiParser::EraseInLine(AnsiParser&, AnsiSink& s) {
  s.EraseLine();
}

void AnsiParser::Rendition(AnsiParser& p, AnsiSink& s) {
  // One pass over the fields: each reads as its leading decimal number (0 when
  // there is none); anything after a field's digits is ignored up to the next ";".
  std::array<int, kMaxParams> params;  // only the first count are read
  std::size_t count = 0;
  std::string_view args = p.Sequence();
  if (!args.empty()) args.remove_prefix(1);
  std::int64_t value = 0;
  bool negative = false;
  bool reading = true;  // still in the sign or digits at the start of the field
  bool started = false;
  auto finish = [&] {
    const std::int64_t v = negative ? -value : value;
    if (count == params.size()) return;
    params[count++] = static_cast<int>(std::clamp(v, -kNumberLimit, kNumberLimit));
  };
  for (const char c : args) {
    if (c == ';') {
      finish();
      value = 0;
      negative = false;
      reading = true;
      started = false;
      continue;
    }
    if (!reading) continue;
    if (c >= '0' && c <= '9') {
      if (value <= kNumberLimit) value = value * 10 + (c - '0');
      started = true;
    } else if (!started && (c == '-' || c == '+')) {
      negative = c == '-';
      started = true;
    } else {
      reading = false;
    }
  }
  finish();
  s.SelectRendition(std::span<const int>(params.data(), count));
}

}  // namespace quorven::common
