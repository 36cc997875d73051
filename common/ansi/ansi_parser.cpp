// The ANSI parser's byte rules and its table of command letters.
#include "common/ansi/ansi_parser.h"

#include <algorithm>
#include <cstring>

namespace quorven::common {

namespace {

constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kShiftOut = 14;

constexpr std::int64_t kNumberLimit = AnsiParser::kNumberLimit;

// True when the eight bytes at p are all decimal digits: a byte below '0' sets its
// top bit in the first term, one above '9' in the second (no digit below it carries
// or borrows into it), so one test covers eight bytes of a long number.
bool EightDigits(const char* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  std::uint64_t x = 0;
  std::memcpy(&x, p, sizeof x);
  return (((x - kOnes * '0') | (x + kOnes * (0x7F - '9'))) & (kOnes * 0x80)) == 0;
}

// Reads the fields of a sequence's parameters, separated by ";": each is its leading
// decimal number after an optional sign (0 when there is none), clamped to the limit;
// anything after a field's digits is ignored up to the next ";". Stores the first
// out.size() fields and returns how many it stored (at least one).
std::size_t ReadFields(std::string_view args, std::span<int> out) {
  const char* at = args.data();
  const char* const end = at + args.size();
  std::size_t count = 0;
  while (count < out.size()) {
    bool negative = false;
    if (at != end && (*at == '-' || *at == '+')) negative = *at++ == '-';
    std::int64_t value = 0;
    for (; at != end && *at >= '0' && *at <= '9'; ++at) {
      value = value * 10 + (*at - '0');
      if (value > kNumberLimit) {
        // Past the limit, further digits change nothing: passed over without arithmetic.
        while (end - at >= 8 && EightDigits(at)) at += 8;
        while (at != end && *at >= '0' && *at <= '9') ++at;
        break;
      }
    }
    out[count++] = static_cast<int>(std::min(value, kNumberLimit) * (negative ? -1 : 1));
    while (at != end && *at != ';') ++at;
    if (at == end) break;
    ++at;
  }
  return count;
}

// Parameters up to this long are read without a branch per byte when they hold only
// digits and ";" (a position on the screen, or a rendition of three fields, fits);
// longer ones, and any others, by ReadFields, which passes over the digits of a
// number past the limit.
constexpr std::size_t kShortParameters = 8;

// What a byte is to the short reading: a digit, ";", any other byte a sequence
// collects (the parameters are then read the long way), or one that ends it.
constexpr std::uint32_t kDigit = 0;
constexpr std::uint32_t kSemicolon = 1;
constexpr std::uint32_t kOdd = 2;
constexpr std::uint32_t kStop = 3;

// Reads short parameters of digits and ";" a byte at a time: the field so far is
// stored at every byte, so that a ";" has only to move on, and the next value is
// masked rather than chosen, so no branch depends on how long a number is.
class ShortFields {
 public:
  explicit ShortFields(int* out) : out_(out) {}
  // kind: kDigit or kSemicolon.
  void Take(std::uint8_t c, std::uint32_t kind) {
    out_[count_] = static_cast<int>(value_);
    count_ += kind;
    // At a ";" the mask clears the value for the next field.
    value_ = std::min(value_ * 10 + (c - std::uint32_t{'0'}), kLimit) & (kind - 1);
  }
  // How many fields were read.
  std::size_t Finish() {
    out_[count_] = static_cast<int>(value_);
    return count_ + 1;
  }

 private:
  static constexpr auto kLimit = static_cast<std::uint32_t>(kNumberLimit);
  int* out_;
  std::size_t count_ = 0;
  std::uint32_t value_ = 0;
};

}  // namespace

struct AnsiParser::Command {
  char letter = '\0';                        // '\0': no command
  void (*run)(Params, AnsiSink&) = nullptr;  // nullptr: a letter that only ends the sequence
};

const AnsiParser::Command& AnsiParser::FindCommand(std::uint8_t letter) {
  static constexpr Command kCommands[] = {
      {'A', &AnsiParser::Up},           {'B', &AnsiParser::Down},
      {'C', &AnsiParser::Forward},      {'D', &AnsiParser::Back},
      {'H', &AnsiParser::Position},     {'f', &AnsiParser::Position},
      {'s', &AnsiParser::Save},         {'u', &AnsiParser::Restore},
      {'J', &AnsiParser::EraseDisplay}, {'K', &AnsiParser::EraseInLine},
      {'m', &AnsiParser::Rendition},    {'M', nullptr},
  };
  // The rows by letter, copied, so that a lookup is one load (an empty row for a
  // byte that is no command).
  static constexpr auto kByLetter = [] {
    std::array<Command, 256> byLetter{};
    for (const Command& command : kCommands) {
      byLetter[static_cast<std::uint8_t>(command.letter)] = command;
    }
    return byLetter;
  }();
  return kByLetter[letter];
}

void AnsiParser::Reset() {
  SetState(State::kText);
  musicLen_ = 0;
  seqLen_ = 0;
}

void AnsiParser::FeedPieces(std::string_view bytes, AnsiSink& sink) {
  const char* at = bytes.data();
  const char* const end = at + bytes.size();
  while (at != end) {
    if (state_ == State::kText) {
      at = FeedText(at, end, sink);
    } else if (state_ == State::kSequence) {
      at = FeedEscape(at, end, sink);
    } else {
      at = FeedMusic(at, end, sink);
    }
  }
  sink.FeedDone();
}

void AnsiParser::EndOne(std::uint8_t c, AnsiSink& sink) {
  if (arrivingShort_) {
    params_[arrivingCount_] = static_cast<int>(arrivingValue_);
    paramCount_ = arrivingCount_ + 1;
  } else {
    ReadShortParams(Sequence());
  }
  EndSequence(Sequence(), c, sink);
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
  if (c == kEsc) return StartSequence(at + 1, end, sink);
  if (c == kCr) {
    sink.CarriageReturn();
  } else {
    sink.LineFeed();
  }
  return at + 1;
}

std::uint32_t AnsiParser::Kind(std::uint8_t c) {
  // The one-byte path reads short parameters by the same kinds.
  static_assert(static_cast<std::uint32_t>(OneByte::kDigit) == kDigit &&
                static_cast<std::uint32_t>(OneByte::kSemicolon) == kSemicolon &&
                static_cast<std::uint32_t>(OneByte::kCollects) == kOdd);
  static constexpr auto kKinds = [] {
    std::array<std::uint8_t, 256> kinds{};
    for (std::size_t b = 0; b < kinds.size(); ++b) {
      kinds[b] = !kCollected[b] ? kStop
                 : b == ';'     ? kSemicolon
                                : (b >= '0' && b <= '9' ? kDigit : kOdd);
    }
    return kinds;
  }();
  return kKinds[c];
}

// A sequence's short parameters are read in the pass that finds its end; past them,
// or past a byte that is neither a digit nor ";", the end is looked for alone.
std::size_t AnsiParser::Collect(const char* at, std::size_t limit) {
  paramCount_ = 0;
  if (limit == 0 || Kind(static_cast<std::uint8_t>(at[0])) == kStop) return 0;
  const std::size_t shortEnd = std::min(limit, kShortParameters + 2);
  ShortFields fields(params_.data());
  std::size_t n = 1;
  std::uint32_t kind = kDigit;
  for (; n < shortEnd; ++n) {
    const auto c = static_cast<std::uint8_t>(at[n]);
    kind = Kind(c);
    if (kind >= kOdd) break;
    fields.Take(c, kind);
  }
  if (n < shortEnd && kind == kStop) {
    paramCount_ = fields.Finish();
    return n;
  }
  while (n + 8 <= limit && EightDigits(at + n)) n += 8;
  while (n < limit && kCollected[static_cast<std::uint8_t>(at[n])]) ++n;
  return n;
}

void AnsiParser::ReadShortParams(std::string_view seq) {
  paramCount_ = 0;
  if (seq.empty() || seq.size() - 1 > kShortParameters) return;
  ShortFields fields(params_.data());
  for (const char ch : seq.substr(1)) {
    const auto c = static_cast<std::uint8_t>(ch);
    const std::uint32_t kind = Kind(c);
    if (kind >= kOdd) return;
    fields.Take(c, kind);
  }
  paramCount_ = fields.Finish();
}

// After ESC: a sequence that ends within these bytes is handled where it lies; one
// that runs on past them is collected, to go on in the next feed.
const char* AnsiParser::StartSequence(const char* at, const char* end, AnsiSink& sink) {
  const std::size_t limit = std::min(static_cast<std::size_t>(end - at), kMaxSequence + 1);
  const std::size_t n = Collect(at, limit);
  if (at + n == end) {
    std::memcpy(seq_.data(), at, n);
    seqLen_ = n;
    SetState(State::kSequence);
    arrivingShort_ = false;  // its parameters are read when it ends
    return end;
  }
  EndSequence(std::string_view(at, n), static_cast<std::uint8_t>(at[n]), sink);
  return at + n + 1;
}

// Inside a sequence begun in an earlier feed: collected bytes are taken in a tight
// loop; the byte that ends or breaks off the sequence goes through the full rules.
const char* AnsiParser::FeedEscape(const char* at, const char* end, AnsiSink& sink) {
  arrivingShort_ = false;  // its parameters are read when it ends
  std::size_t len = seqLen_;
  while (at != end && len <= kMaxSequence && kCollected[static_cast<std::uint8_t>(*at)]) {
    seq_[len++] = *at++;
  }
  seqLen_ = len;
  if (at != end) {
    ReadShortParams(Sequence());
    EndSequence(Sequence(), static_cast<std::uint8_t>(*at++), sink);
  }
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

// c is the byte after the collected ones: a command letter, a control or blank, or
// any byte once the sequence is at its bound. All but a command break the sequence
// off: its text is shown and c dropped.
void AnsiParser::EndSequence(std::string_view seq, std::uint8_t c, AnsiSink& sink) {
  const Command& command = FindCommand(c);
  Reset();  // seq stays readable: Reset clears no bytes
  if (command.run != nullptr) {
    command.run(ParamsOf(seq), sink);
  } else if (c == 'M' && seq == "[") {
    SetState(State::kMusic);
  } else if (command.letter != '\0' || !seq.empty()) {
    sink.Print(seq);
  }
}

AnsiParser::Params AnsiParser::ParamsOf(std::string_view seq) {
  if (paramCount_ == 0) paramCount_ = ReadFields(seq.empty() ? seq : seq.substr(1), params_);
  return {params_.data(), paramCount_};
}

int AnsiParser::Count(Params p) {
  return std::max(p[0], 1);
}

void AnsiParser::Up(Params p, AnsiSink& s) {
  s.CursorUp(Count(p));
}
void AnsiParser::Down(Params p, AnsiSink& s) {
  s.CursorDown(Count(p));
}
void AnsiParser::Forward(Params p, AnsiSink& s) {
  s.CursorForward(Count(p));
}
void AnsiParser::Back(Params p, AnsiSink& s) {
  s.CursorBack(Count(p));
}

void AnsiParser::Position(Params p, AnsiSink& s) {
  s.CursorPosition(p[0], p.size() >= 2 ? p[1] : 1);
}

void AnsiParser::Save(Params, AnsiSink& s) {
  s.SavePosition();
}
void AnsiParser::Restore(Params, AnsiSink& s) {
  s.RestorePosition();
}
void AnsiParser::EraseDisplay(Params, AnsiSink& s) {
  s.EraseScreen();
}
void AnsiParser::EraseInLine(Params, AnsiSink& s) {
  s.EraseLine();
}

void AnsiParser::Rendition(Params p, AnsiSink& s) {
  s.SelectRendition(p);
}

}  // namespace quorven::common
