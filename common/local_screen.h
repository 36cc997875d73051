// Writing on the local text screen as the console's print does: text at the cursor in
// the current colour, wrapping at column 80 and scrolling at row 25. Every byte is
// shown as its code page 437 glyph; line ends are explicit.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/screen.h"

namespace quorven::common {

class LocalScreen {
 public:
  explicit LocalScreen(host::ScreenBuffer& screen) : screen_(screen) {}

  // fg 0-15, 16-31 blinking; bg uses only its low three bits.
  void SetColour(int fg, int bg);
  int fg() const { return fg_; }
  int bg() const { return bg_; }
  std::uint8_t attr() const { return attr_; }

  void Print(std::string_view bytes);
  void PutChar(std::uint8_t ch) {
    if (!PutCharInRow(ch)) PutCharAtEdge(ch);
  }
  // PutChar when the character stays on its row (the cursor short of column 80);
  // otherwise does nothing and returns false.
  bool PutCharInRow(std::uint8_t ch) { return !pendingWrap_ && screen_.PutAtCursor(ch, attr_); }
  void NewLine();
  // A row down in the same column, scrolling at row 25 (NewLine stays at column 1).
  void LineFeed();
  void Locate(int row, int col);
  // The colour, the position, then the text: how the local screens draw their fields.
  void PrintAt(int row, int col, int fg, int bg, std::string_view bytes);
  void ShowCursor(bool visible) { screen_.SetCursorVisible(visible); }
  // Clears the screen in the current background and puts the cursor at row 1, column 1.
  void Clear();
  int row() const { return screen_.cursorRow(); }
  int col() const { return screen_.cursorCol(); }
  host::ScreenBuffer& buffer() { return screen_; }

 private:
  // PutChar in column 80 or just after it: the wrap.
  void PutCharAtEdge(std::uint8_t ch);

  host::ScreenBuffer& screen_;
  int fg_ = 7;
  int bg_ = 0;
  std::uint8_t attr_ = host::MakeAttr(7, 0);
  bool pendingWrap_ = false;
};

}  // namespace quorven::common
