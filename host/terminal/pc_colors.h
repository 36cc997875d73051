// How a PC text attribute looks on a terminal with 16 colours, 8 colours (bright as
// bold) or none: colour pair, attributes, and the SGR sequence for plain output.
#pragma once

#include <cstdint>
#include <string>

namespace quorven::host::terminal {

enum class ColorMode : std::uint8_t {
  kSixteen,  // 16 foreground colours
  kEight,    // 8 colours; bright foregrounds drawn bold
  kMono,     // no colours: bright as bold, a coloured background as reverse video
};

// The terminal's colour index (0 black, 1 red, 2 green, 3 yellow, 4 blue, ...) for a
// PC colour (0 black, 1 blue, 2 green, 3 cyan, 4 red, ...); 8-15 stay bright.
int PcToTerminalColor(int pc);

// The colour pairs a mode uses (numbered 1..PairCount), and each pair's colours.
int PairCount(ColorMode mode);
struct PairColors {
  int fg;
  int bg;
};
PairColors PairColorsOf(ColorMode mode, int pair);

struct CellLook {
  int pair = 0;  // 0: the terminal's own colours (kMono)
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  // Drawn as a space: text that could not be seen (8 colours: magenta on magenta, which
  // has no pair; no colours: a foreground the same as its background).
  bool blank = false;
  bool operator==(const CellLook&) const = default;
};

CellLook LookOf(ColorMode mode, std::uint8_t attr);

// The SGR sequence (starting from a reset) that gives an attribute's look.
std::string SgrFor(ColorMode mode, std::uint8_t attr);

}  // namespace quorven::host::terminal
