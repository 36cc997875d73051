// Decoding of the "@" colour codes and the per-line code parser.
#include "common/ansi/colour_code.h"

namespace quorven::common {

namespace {

constexpr std::uint8_t kCtrlE = 5;

// "0"-"9" and "A"-"F" (upper case only) as 0-15; -1 for anything else.
int HexDigit(int ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

}  // namespace

ColourPair DecodeColourCode(int bgChar, int fgChar) {
  ColourPair pair;
  const int fg = HexDigit(fgChar);
  pair.fg = fg < 0 ? 0 : fg;
  const int bg = HexDigit(bgChar);
  if (bg >= 0) {
    pair.bg = bg;
    if (bg >= 8) pair.fg += 16;  // backgrounds 8-15 stand for a blinking foreground
  }
  return pair;
}

void ColourCodeParser::Feed(std::string_view bytes, ColourCodeSink& sink) {
  for (char c : bytes) {
    const auto ch = static_cast<std::uint8_t>(c);
    switch (seen_) {
      case 0:
        if (ch == '@') {
          seen_ = 1;
        } else if (ch != kCtrlE) {
          sink.Char(ch);
        }
        break;
      case 1:  // the character after "@" is not examined
        seen_ = 2;
        break;
      case 2:
        bgChar_ = ch;
        seen_ = 3;
        break;
      default:
        sink.Code(DecodeColourCode(bgChar_, ch));
        seen_ = 0;
        bgChar_ = -1;
        break;
    }
  }
}

void ColourCodeParser::EndLine(ColourCodeSink& sink) {
  if (seen_ == 0) {
    sink.LineEnd();
    return;
  }
  // The line end fills the next place of the code and reads as no digit, like the
  // places after it: only a background digit already seen counts.
  const int bg = seen_ == 3 ? bgChar_ : -1;
  sink.Code(DecodeColourCode(bg, -1));
  seen_ = 0;
  bgChar_ = -1;
}

}  // namespace quorven::common
