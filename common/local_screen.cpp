/*
 * Writes characters at the screen's cursor in the current attribute, delaying the wrap at column
 * 80. Filling that column leaves the cursor there and sets pendingWrap_; the next character then
 * starts a new line, scrolling on the last row. Cursor moves and Clear drop a pending wrap, so a
 * full row followed by NewLine advances one row, not two.
 */
#include "common/local_screen.h"

#include <algorithm>

namespace quorven::common {

void LocalScreen::SetColour(int fg, int bg) {
  fg_ = fg;
  bg_ = bg;
  const bool blink = fg >= 16 && fg <= 31;
  // A foreground of 30 gives colour 14 with blink; fg_ and bg_ keep the values as passed.
  attr_ = host::MakeAttr(fg & 0x0F, bg & 0x07, blink);
}

void LocalScreen::PutCharAtEdge(std::uint8_t ch) {
  int row = screen_.cursorRow();
  int col = screen_.cursorCol();
  if (pendingWrap_) {
    // The previous character filled column 80: this one starts the next line.
    pendingWrap_ = false;
    // The column is not 80 only if the cursor was moved on the buffer directly; the character then
    // goes where the cursor stands.
    if (col == host::ScreenBuffer::kCols) {
      NewLine();
      row = screen_.cursorRow();
      col = 1;
    }
  }
  screen_.Put(row, col, ch, attr_);
  if (col < host::ScreenBuffer::kCols) {
    screen_.SetCursor(row, col + 1);
  } else {
    pendingWrap_ = true;
  }
}

void LocalScreen::Print(std::string_view bytes) {
  // Row by row: each run fills the cells up to column 80 at once, with the same wrap
  // rule as PutChar.
  const std::uint8_t a = attr_;
  while (!bytes.empty()) {
    if (pendingWrap_) {
      PutChar(static_cast<std::uint8_t>(bytes[0]));
      bytes.remove_prefix(1);
      continue;
    }
    const int row = screen_.cursorRow();
    const int col = screen_.cursorCol();
    // Counts the cell under the cursor: at column 78 the room is 3, so of five bytes three go
    // here, the fourth wraps through PutChar and the fifth starts another run.
    const size_t room =
        static_cast<size_t>(host::ScreenBuffer::kCols) + 1 - static_cast<size_t>(col);
    const size_t n = std::min(room, bytes.size());
    screen_.PutRun(row, col, bytes.substr(0, n), a);
    bytes.remove_prefix(n);
    if (n < room) {
      screen_.SetCursor(row, col + static_cast<int>(n));
    } else {
      screen_.SetCursor(row, host::ScreenBuffer::kCols);
      pendingWrap_ = true;
    }
  }
}

void LocalScreen::NewLine() {
  pendingWrap_ = false;
  const int row = screen_.cursorRow();
  if (row >= host::ScreenBuffer::kRows) {
    screen_.ScrollUp(host::MakeAttr(7, 0));
    screen_.SetCursor(host::ScreenBuffer::kRows, 1);
  } else {
    screen_.SetCursor(row + 1, 1);
  }
}

void LocalScreen::LineFeed() {
  pendingWrap_ = false;
  const int row = screen_.cursorRow();
  if (row >= host::ScreenBuffer::kRows) {
    screen_.ScrollUp(host::MakeAttr(7, 0));  // the cursor stays on row 25
  } else {
    screen_.SetCursor(row + 1, screen_.cursorCol());
  }
}

void LocalScreen::Locate(int row, int col) {
  pendingWrap_ = false;
  screen_.SetCursor(row, col);
}

void LocalScreen::PrintAt(int row, int col, int fg, int bg, std::string_view bytes) {
  // This colour stays in force after the call.
  SetColour(fg, bg);
  Locate(row, col);
  Print(bytes);
}

void LocalScreen::Clear() {
  pendingWrap_ = false;
  screen_.Clear(host::MakeAttr(7, bg_ & 0x07));
  screen_.SetCursor(1, 1);
}

}  // namespace quorven::common
