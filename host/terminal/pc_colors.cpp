// PC attributes on terminal colours. SGR numbers as in ECMA-48 (30-37/40-47 colours,
// 1 bold, 5 blink, 7 reverse) and the common 90-97 for bright foregrounds.
#include "host/terminal/pc_colors.h"

#include "host/screen.h"

namespace quorven::host::terminal {

namespace {

constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kSixteenPairs = 16 * 8;
// 8-colour mode: a pair for every foreground on every background but magenta on magenta,
// so the pairs fit a terminal that has 64 (pair 0 is the terminal's own colours).
constexpr int kEightPairs = 8 * 8 - 1;
constexpr int kSkippedEight = 5 * 8 + 5;

int EightPair(int fg, int bg) {
  const int k = bg * 8 + fg;
  return 1 + (k > kSkippedEight ? k - 1 : k);
}

}  // namespace

int PcToTerminalColor(int pc) {
  return kPcToAnsi[pc & 7] + (pc & 8);
}

int PairCount(ColorMode mode) {
  switch (mode) {
    case ColorMode::kSixteen:
      return kSixteenPairs;
    case ColorMode::kEight:
      return kEightPairs;
    case ColorMode::kMono:
      return 0;
  }
  return 0;
}

PairColors PairColorsOf(ColorMode mode, int pair) {
  const int i = pair - 1;
  if (mode == ColorMode::kSixteen) {
    return {PcToTerminalColor(i % 16), PcToTerminalColor(i / 16)};
  }
  const int k = i >= kSkippedEight ? i + 1 : i;
  return {PcToTerminalColor(k % 8), PcToTerminalColor(k / 8)};
}

CellLook LookOf(ColorMode mode, std::uint8_t attr) {
  const int fg = AttrFg(attr);
  const int bg = AttrBg(attr);
  CellLook look;
  look.blink = AttrBlink(attr);
  switch (mode) {
    case ColorMode::kSixteen:
      look.pair = 1 + bg * 16 + fg;
      break;
    case ColorMode::kEight:
      look.bold = fg >= 8;
      if ((fg & 7) == 5 && bg == 5) {
        // The pair left out: magenta text on magenta cannot be seen anyway, and bright
        // magenta on it is drawn in (bold) white so that it stays readable.
        look.pair = EightPair(7, bg);
        look.blank = fg < 8;
      } else {
        look.pair = EightPair(fg & 7, bg);
      }
      break;
    case ColorMode::kMono:
      look.bold = fg >= 8;
      look.reverse = bg != 0;
      look.blank = fg == bg;
      break;
  }
  return look;
}

std::string SgrFor(ColorMode mode, std::uint8_t attr) {
  const int fg = AttrFg(attr);
  const int bg = AttrBg(attr);
  const CellLook look = LookOf(mode, attr);
  std::string sgr = "\x1b[0";
  if (look.bold) sgr += ";1";
  if (look.blink) sgr += ";5";
  if (look.reverse) sgr += ";7";
  if (mode == ColorMode::kSixteen) {
    sgr += ";" + std::to_string((fg >= 8 ? 90 : 30) + kPcToAnsi[fg & 7]);
    sgr += ";" + std::to_string(40 + kPcToAnsi[bg]);
  } else if (mode == ColorMode::kEight) {
    sgr += ";" + std::to_string(30 + kPcToAnsi[fg & 7]);
    sgr += ";" + std::to_string(40 + kPcToAnsi[bg]);
  }
  return sgr + "m";
}

}  // namespace quorven::host::terminal
