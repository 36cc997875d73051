// Key and mouse decoding for terminal input: xterm, VT220 and Linux console key
// sequences (ECMA-48 control sequence syntax), SGR and X10 mouse reports, UTF-8 text.
#include "host/terminal/key_decoder.h"

#include <algorithm>
#include <array>

#include "host/cp437.h"

namespace quorven::host::terminal {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kBackspace = 8;
constexpr int kParamLimit = 9999;

struct FinalKey {
  std::uint8_t final;
  std::uint8_t scan;
};

// CSI sequences named by their final byte (first parameter absent or 1; the second one,
// when present, carries the modifiers).
constexpr std::array<FinalKey, 10> kCsiFinalKeys = {{
    {'A', scan::kUp},
    {'B', scan::kDown},
    {'C', scan::kRight},
    {'D', scan::kLeft},
    {'H', scan::kHome},
    {'F', scan::kEnd},
    {'P', scan::kF1},
    {'Q', scan::kF1 + 1},
    {'R', scan::kF1 + 2},
    {'S', scan::kF1 + 3},
}};

// SS3 sequences (ESC O x): xterm's F1-F4 and the cursor keys in application mode.
constexpr std::array<FinalKey, 10> kSs3Keys = {{
    {'P', scan::kF1},
    {'Q', scan::kF1 + 1},
    {'R', scan::kF1 + 2},
    {'S', scan::kF1 + 3},
    {'A', scan::kUp},
    {'B', scan::kDown},
    {'C', scan::kRight},
    {'D', scan::kLeft},
    {'H', scan::kHome},
    {'F', scan::kEnd},
}};

struct TildeKey {
  int number;
  std::uint8_t scan;
};

// VT220-style CSI n ~ keys (rxvt's 7 and 8 for Home and End, 11-14 for F1-F4).
constexpr std::array<TildeKey, 18> kTildeKeys = {{
    {1, scan::kHome},
    {2, scan::kInsert},
    {3, scan::kDelete},
    {4, scan::kEnd},
    {5, scan::kPageUp},
    {6, scan::kPageDown},
    {7, scan::kHome},
    {8, scan::kEnd},
    {11, scan::kF1},
    {12, scan::kF1 + 1},
    {13, scan::kF1 + 2},
    {14, scan::kF1 + 3},
    {15, scan::kF1 + 4},
    {17, scan::kF1 + 5},
    {18, scan::kF1 + 6},
    {19, scan::kF1 + 7},
    {20, scan::kF1 + 8},
    {21, scan::kF1 + 9},
}};

template <size_t N>
std::uint8_t LookupFinal(const std::array<FinalKey, N>& table, std::uint8_t final) {
  for (const FinalKey& k : table) {
    if (k.final == final) return k.scan;
  }
  return 0;
}

bool IsLetter(std::uint8_t b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}
bool IsFinal(std::uint8_t b) {
  return b >= 0x40 && b <= 0x7E;
}
bool IsControl(std::uint8_t b) {
  return b < 0x20 || b == 0x7F;
}

// xterm's modifier parameter is 1 + (1 shift, 2 alt, 4 ctrl, 8 meta).
bool ModifierHasAlt(int param) {
  return param > 1 && ((param - 1) & 0x0A) != 0;
}

// The number of continuation bytes a UTF-8 lead byte announces, or -1 if it is none.
int Utf8Continuations(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return -1;
}

// Whether b may follow the bytes read so far (RFC 3629: no overlongs, surrogates or
// code points past U+10FFFF).
bool Utf8Accepts(const std::uint8_t* have, int count, std::uint8_t b) {
  if (b < 0x80 || b > 0xBF) return false;
  if (count != 1) return true;
  switch (have[0]) {
    case 0xE0:
      return b >= 0xA0;
    case 0xED:
      return b <= 0x9F;
    case 0xF0:
      return b >= 0x90;
    case 0xF4:
      return b <= 0x8F;
    default:
      return true;
  }
}

char32_t Utf8Decode(const std::uint8_t* bytes, int count) {
  static constexpr std::uint8_t kLeadMask[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t c = bytes[0] & kLeadMask[count];
  for (int i = 1; i < count; ++i) c = (c << 6) | (bytes[i] & 0x3F);
  return c;
}

}  // namespace

KeyDecoder::KeyDecoder(Sink& sink, std::int64_t escTimeoutMs)
    : sink_(sink), escTimeoutMs_(escTimeoutMs) {}

void KeyDecoder::Feed(std::string_view bytes, std::int64_t nowMs) {
  Flush(nowMs);
  for (char c : bytes) {
    Byte(static_cast<std::uint8_t>(c));
    lastByteMs_ = nowMs;
  }
}

void KeyDecoder::Flush(std::int64_t nowMs) {
  if (state_ != State::kGround && nowMs - lastByteMs_ >= escTimeoutMs_) TimeOut();
  if (afterCr_ && nowMs - lastByteMs_ >= escTimeoutMs_) afterCr_ = false;
}

std::optional<std::int64_t> KeyDecoder::Deadline() const {
  if (state_ == State::kGround) return std::nullopt;
  return lastByteMs_ + escTimeoutMs_;
}

void KeyDecoder::Reset() {
  state_ = State::kGround;
  afterCr_ = false;
  utf8Have_ = 0;
}

void KeyDecoder::Byte(std::uint8_t b) {
  using Handler = void (*)(KeyDecoder&, std::uint8_t);
  static constexpr Handler kHandlers[] = {
      [](KeyDecoder& d, std::uint8_t c) { d.Ground(c); },
      [](KeyDecoder& d, std::uint8_t c) { d.Escape(c); },
      [](KeyDecoder& d, std::uint8_t c) { d.Csi(c); },
      [](KeyDecoder& d, std::uint8_t c) { d.Ss3(c); },
      [](KeyDecoder& d, std::uint8_t c) { d.LinuxFn(c); },
      [](KeyDecoder& d, std::uint8_t c) { d.X10Mouse(c); },
      [](KeyDecoder& d, std::uint8_t c) { d.Utf8(c); },
  };
  const bool wasCr = afterCr_;
  afterCr_ = false;
  if (state_ == State::kGround && b == '\n' && wasCr) return;  // CR LF is one Enter
  kHandlers[static_cast<int>(state_)](*this, b);
}

void KeyDecoder::StartSequence(State state) {
  state_ = state;
  privateMarker_ = 0;
  intermediate_ = 0;
  malformed_ = false;
  paramCount_ = 0;
  std::fill(std::begin(params_), std::end(params_), 0);
}

void KeyDecoder::Ground(std::uint8_t b) {
  if (IsControl(b)) {
    Control(b);
  } else if (b < 0x80) {
    sink_.OnKey(KeyEvent::Char(b));
  } else {
    Plain(b);
  }
}

void KeyDecoder::Control(std::uint8_t b) {
  switch (b) {
    case kEsc:
      StartSequence(State::kEscape);
      break;
    case '\r':
    case '\n':
      sink_.OnKey(KeyEvent::Char(kEnter));
      afterCr_ = (b == '\r');
      break;
    case 0x7F:
    case 0x08:
      sink_.OnKey(KeyEvent::Char(kBackspace));
      break;
    case 0x00:
      break;  // NUL is no key the program reads as a character
    default:
      sink_.OnKey(KeyEvent::Char(b));
      break;
  }
}

void KeyDecoder::Plain(std::uint8_t b) {
  const int need = Utf8Continuations(b);
  if (need < 0) {
    sink_.OnKey(KeyEvent::Char(b));  // not UTF-8: passed on as the byte it is
    return;
  }
  utf8Bytes_[0] = b;
  utf8Have_ = 1;
  utf8Need_ = need + 1;
  state_ = State::kUtf8;
}

void KeyDecoder::Utf8(std::uint8_t b) {
  if (!Utf8Accepts(utf8Bytes_, utf8Have_, b)) {
    FlushUtf8AsBytes();
    Ground(b);
    return;
  }
  utf8Bytes_[utf8Have_++] = b;
  if (utf8Have_ < utf8Need_) return;
  state_ = State::kGround;
  utf8Have_ = 0;
  sink_.OnKey(KeyEvent::Char(UnicodeToCp437(Utf8Decode(utf8Bytes_, utf8Need_))));
}

void KeyDecoder::FlushUtf8AsBytes() {
  state_ = State::kGround;
  for (int i = 0; i < utf8Have_; ++i) sink_.OnKey(KeyEvent::Char(utf8Bytes_[i]));
  utf8Have_ = 0;
}

void KeyDecoder::Escape(std::uint8_t b) {
  if (b == '[') {
    StartSequence(State::kCsi);
  } else if (b == 'O') {
    StartSequence(State::kSs3);
  } else if (IsLetter(b)) {
    state_ = State::kGround;
    sink_.OnKey(KeyEvent::Alt(static_cast<char>(b)));
  } else if (b == kEsc) {
    sink_.OnKey(KeyEvent::Char(kEsc));  // the first of two: the Esc key; the second waits
  } else if (b >= 0x20 && b < 0x7F) {
    state_ = State::kGround;  // a two-byte escape sequence the program has no use for
  } else {
    state_ = State::kGround;
    sink_.OnKey(KeyEvent::Char(kEsc));
    Ground(b);
  }
}

void KeyDecoder::Digit(std::uint8_t b) {
  if (paramCount_ == 0) paramCount_ = 1;
  int& p = params_[paramCount_ - 1];
  p = std::min(kParamLimit, p * 10 + (b - '0'));
}

void KeyDecoder::Separator() {
  if (paramCount_ == 0) paramCount_ = 1;
  if (paramCount_ == kMaxParams) {
    malformed_ = true;
    return;
  }
  ++paramCount_;
}

void KeyDecoder::Csi(std::uint8_t b) {
  const bool first = paramCount_ == 0 && privateMarker_ == 0 && intermediate_ == 0;
  if (b >= '0' && b <= '9') {
    Digit(b);
  } else if (b == ';' || b == ':') {
    Separator();
  } else if (b >= 0x3C && b <= 0x3F) {
    if (first)
      privateMarker_ = b;
    else
      malformed_ = true;
  } else if (b >= 0x20 && b <= 0x2F) {
    if (intermediate_ != 0) malformed_ = true;
    intermediate_ = b;
  } else if (b == '[' && first) {
    state_ = State::kLinuxFn;
  } else if (b == 'M' && first) {
    state_ = State::kX10Mouse;  // legacy mouse report: three raw bytes follow
  } else if (IsFinal(b)) {
    state_ = State::kGround;
    if (!malformed_) FinishCsi(b);
  } else {
    // A control character or a non-ASCII byte cannot be part of a sequence: the
    // sequence so far is dropped and the byte is read on its own.
    state_ = State::kGround;
    Ground(b);
  }
}

void KeyDecoder::FinishCsi(std::uint8_t final) {
  if (privateMarker_ == '<' && (final == 'M' || final == 'm') && intermediate_ == 0) {
    SgrMouse(final == 'm');
    return;
  }
  if (privateMarker_ != 0 || intermediate_ != 0) return;
  const int first = paramCount_ >= 1 ? params_[0] : 0;
  const int modifiers = paramCount_ >= 2 ? params_[1] : 1;
  if (paramCount_ > 2) return;
  if (final == '~') {
    for (const TildeKey& k : kTildeKeys) {
      if (k.number == first) EmitExtended(k.scan, modifiers);
    }
    return;
  }
  if (first > 1) return;  // for example a cursor position report, not a key
  const std::uint8_t s = LookupFinal(kCsiFinalKeys, final);
  if (s != 0) EmitExtended(s, modifiers);
}

void KeyDecoder::EmitExtended(std::uint8_t scanCode, int modifierParam) {
  sink_.OnKey(KeyEvent::Extended(scanCode, ModifierHasAlt(modifierParam)));
}

void KeyDecoder::Ss3(std::uint8_t b) {
  const bool nothingYet = paramCount_ == 0;
  if (b >= '0' && b <= '9') {
    Digit(b);  // some terminals put the modifier here: ESC O 3 P
  } else if (IsFinal(b)) {
    state_ = State::kGround;
    FinishSs3(b);
  } else {
    // ESC O followed by something that ends no sequence: it was Alt-O.
    state_ = State::kGround;
    if (nothingYet) sink_.OnKey(KeyEvent::Alt('O'));
    Ground(b);
  }
}

void KeyDecoder::FinishSs3(std::uint8_t final) {
  if (final == 'M') {
    sink_.OnKey(KeyEvent::Char(kEnter));  // keypad Enter in application mode
    return;
  }
  const std::uint8_t s = LookupFinal(kSs3Keys, final);
  if (s != 0) EmitExtended(s, paramCount_ >= 1 ? params_[0] : 1);
}

void KeyDecoder::LinuxFn(std::uint8_t b) {
  // The Linux console's F1-F5: ESC [ [ A .. ESC [ [ E.
  state_ = State::kGround;
  if (b >= 'A' && b <= 'E') {
    sink_.OnKey(KeyEvent::Extended(static_cast<std::uint8_t>(scan::kF1 + (b - 'A'))));
  } else if (!IsFinal(b) && !(b >= 0x20 && b < 0x40)) {
    Ground(b);
  }
}

void KeyDecoder::X10Mouse(std::uint8_t b) {
  params_[paramCount_++] = b - 32;
  if (paramCount_ < 3) return;
  state_ = State::kGround;
  ApplyMouseReport(params_[0], params_[1], params_[2], false);
}

void KeyDecoder::SgrMouse(bool release) {
  if (paramCount_ != 3) return;
  ApplyMouseReport(params_[0], params_[1], params_[2], release);
}

void KeyDecoder::ApplyMouseReport(int code, int col, int row, bool release) {
  // Button numbers 0 left, 1 middle, 2 right as the terminal reports them, in the
  // mouse driver's bits (1 left, 2 right, 4 middle).
  static constexpr int kButtonBits[4] = {1, 4, 2, 0};
  mouse_.col = std::clamp(col, 1, ScreenBuffer::kCols);
  mouse_.row = std::clamp(row, 1, ScreenBuffer::kRows);
  const bool wheel = (code & 64) != 0;
  const bool motion = (code & 32) != 0;
  const int button = code & 3;
  if (!wheel && !motion) {
    if (button == 3) {
      mouse_.buttons = 0;  // X10's "a button was released"
    } else if (release) {
      mouse_.buttons &= ~kButtonBits[button];
    } else {
      mouse_.buttons |= kButtonBits[button];
    }
  }
  sink_.OnMouse(mouse_);
}

void KeyDecoder::TimeOut() {
  const State was = state_;
  state_ = State::kGround;
  switch (was) {
    case State::kEscape:
      sink_.OnKey(KeyEvent::Char(kEsc));
      break;
    case State::kSs3:
      if (paramCount_ == 0) sink_.OnKey(KeyEvent::Alt('O'));
      break;
    case State::kUtf8:
      FlushUtf8AsBytes();
      break;
    default:
      break;  // an unfinished sequence is dropped
  }
}

}  // namespace quorven::host::terminal
