// Applies the ANSI parser's commands to the local text screen: cursor moves clamped to
// 25 x 80, save and restore, the screen and line erases of the old DOS driver (the
// screen erase leaves the cursor on row 2, the line erase stops at column 79), and the
// colours of select graphic rendition as PC colours.
#pragma once

#include "common/ansi/ansi_parser.h"
#include "common/local_screen.h"

namespace quorven::common {

// PC colour for ANSI colour index 0-7; indices 8-10 (parameters 48-50) give 0.
inline constexpr std::array<int, 11> kAnsiColourMap = {0, 4, 2, 6, 1, 5, 3, 7, 0, 0, 0};

class AnsiScreen : public AnsiSink {
 public:
  explicit AnsiScreen(LocalScreen& screen) : screen_(screen) {}

  // Starts a file: light grey on black, no saved position.
  void Reset();
  int fg() const { return fg_; }
  int bg() const { return bg_; }

  void Print(std::string_view text) override;
  void CarriageReturn() override;
  void LineFeed() override;
  void CursorUp(int n) override;
  void CursorDown(int n) override;
  void CursorForward(int n) override;
  void CursorBack(int n) override;
  void CursorPosition(int row, int col) override;
  void SavePosition() override;
  void RestorePosition() override;
  void EraseScreen() override;
  void EraseLine() override;
  void SelectRendition(std::span<const int> params) override;

 private:
  void MoveTo(int row, int col);

  LocalScreen& screen_;
  int fg_ = 7;
  int bg_ = 0;
  int savedRow_ = 0;  // 0: nothing saved yet
  int savedCol_ = 0;
};

// The parser and the screen applier together: what the display-file code feeds.
class LocalAnsiInterpreter {
 public:
  explicit LocalAnsiInterpreter(LocalScreen& screen) : screen_(screen) {}
  void Reset() {
    parser_.Reset();
    screen_.Reset();
  }
  void Feed(std::string_view bytes) { parser_.Feed(bytes, screen_); }
  const AnsiParser& parser() const { return parser_; }
  const AnsiScreen& screen() const { return screen_; }

 private:
  AnsiParser parser_;
  AnsiScreen screen_;
};

}  // namespace quorven::common
