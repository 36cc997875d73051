// Renders the screen array as UTF-8 text with SGR attributes, one line per row.
#include "host/terminal/last_screen.h"

#include "host/cp437.h"

namespace quorven::host::terminal {

namespace {

bool IsBlankGlyph(std::uint8_t ch) {
  return ch == ' ' || ch == 0x00 || ch == 0xFF;
}

// Nothing shows in a blank cell on a black background.
bool IsEmpty(const Cell& c) {
  return IsBlankGlyph(c.ch) && AttrBg(c.attr) == 0;
}

// The number of columns up to the last cell that shows something (0 for an empty row).
int UsedColumns(const ScreenBuffer& screen, int row) {
  for (int col = ScreenBuffer::kCols; col >= 1; --col) {
    if (!IsEmpty(screen.At(row, col))) return col;
  }
  return 0;
}

// The last row with anything visible (0 when nothing shows).
int LastUsedRow(const ScreenBuffer& screen) {
  int lastRow = 0;
  for (int row = 1; row <= ScreenBuffer::kRows; ++row) {
    if (UsedColumns(screen, row) > 0) lastRow = row;
  }
  return lastRow;
}

}  // namespace

std::string PlainScreenText(const ScreenBuffer& screen) {
  const int lastRow = LastUsedRow(screen);
  int firstRow = 1;
  while (firstRow < lastRow && UsedColumns(screen, firstRow) == 0) ++firstRow;
  std::string out;
  for (int row = firstRow; row <= lastRow; ++row) {
    const int used = UsedColumns(screen, row);
    for (int col = 1; col <= used; ++col) {
      const std::uint8_t ch = screen.At(row, col).ch;
      out += IsBlankGlyph(ch) ? std::string(" ") : Cp437ToUtf8(ch);
    }
    out += '\n';
  }
  return out;
}

std::string LastScreenText(const ScreenBuffer& screen, ColorMode mode) {
  const int lastRow = LastUsedRow(screen);
  std::string out;
  for (int row = 1; row <= lastRow; ++row) {
    const int used = UsedColumns(screen, row);
    int shownAttr = -1;
    for (int col = 1; col <= used; ++col) {
      const Cell& c = screen.At(row, col);
      if (c.attr != shownAttr) {
        out += SgrFor(mode, c.attr);
        shownAttr = c.attr;
      }
      // SGR names any colours, so only a screen without colours must blank hidden text.
      const bool hide = mode == ColorMode::kMono && LookOf(mode, c.attr).blank;
      out += hide ? std::string(" ") : Cp437ToUtf8(c.ch);
    }
    out += "\x1b[0m\r\n";
  }
  return out;
}

}  // namespace quorven::host::terminal
