// The console probe's screen.
#include "e2e/support/probe_screen.h"

namespace quorven::e2e {

using host::MakeAttr;
using host::ScreenBuffer;

// Builds the probe's test picture in a ScreenBuffer, one cell at a time through Put. ProbeScreen
// clears the buffer first and then draws row by row with WriteText and DrawBox. Rows and columns
// count from 1, and the fixed layout lets a test work out the expected cells.
void WriteText(ScreenBuffer& s, int row, int col, std::string_view text, std::uint8_t attr) {
  for (char c : text) s.Put(row, col++, static_cast<std::uint8_t>(c), attr);
}

namespace {

// Height and width include the corners: (3, 2, 5, 20) covers rows 3 to 7 and columns 2 to 21.
void DrawBox(ScreenBuffer& s, int top, int left, int height, int width) {
  const std::uint8_t attr = MakeAttr(15, 0);
  for (int col = left + 1; col < left + width - 1; ++col) {
    s.Put(top, col, 0xCD, attr);
    s.Put(top + height - 1, col, 0xCD, attr);
  }
  for (int row = top + 1; row < top + height - 1; ++row) {
    s.Put(row, left, 0xBA, attr);
    s.Put(row, left + width - 1, 0xBA, attr);
  }
  s.Put(top, left, 0xC9, attr);
  s.Put(top, left + width - 1, 0xBB, attr);
  s.Put(top + height - 1, left, 0xC8, attr);
  s.Put(top + height - 1, left + width - 1, 0xBC, attr);
}

}  // namespace

ScreenBuffer ProbeScreen(bool mouse) {
  ScreenBuffer s;
  s.Clear();
  for (int col = 1; col <= ScreenBuffer::kCols; ++col) s.Put(1, col, ' ', MakeAttr(14, 1));
  WriteText(s, 1, 1, "Quorven console probe", MakeAttr(14, 1));
  DrawBox(s, 3, 2, 5, 20);
  WriteText(s, 5, 4, "boxed", MakeAttr(11, 0));
  // Each code stands in the column of its own number, so code 7 is at column 7.
  for (int c = 1; c <= 31; ++c) s.Put(9, c, static_cast<std::uint8_t>(c), MakeAttr(7, 0));
  s.Put(9, 33, 127, MakeAttr(7, 0));
  for (int fg = 0; fg < 16; ++fg) {
    // Colour 0 gets background 7, since on background 0 its letter would be invisible.
    s.Put(11, 1 + fg, static_cast<std::uint8_t>('A' + fg), MakeAttr(fg, fg == 0 ? 7 : 0));
  }
  for (int bg = 0; bg < 8; ++bg)
    s.Put(12, 1 + bg, static_cast<std::uint8_t>('0' + bg), MakeAttr(15, bg));
  WriteText(s, 13, 1, "Blinking", MakeAttr(12, 0, true));
  WriteText(s, kProbeKeysRow, 1, "Keys:", MakeAttr(7, 0));
  WriteText(s, kProbeMouseRow, 1, mouse ? "Mouse present" : "No mouse", MakeAttr(7, 0));
  s.SetCursor(24, 10);
  return s;
}

}  // namespace quorven::e2e
