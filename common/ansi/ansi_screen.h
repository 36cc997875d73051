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

// Erases and scrolls cost a whole row or screen each, so a file of nothing but
// erases or line feeds would be slow. The applier therefore remembers which rows it
// has written since its last screen erase (all others are blank in that erase's
// colour) and skips the work that would change nothing. Anything else writing to the
// screen between calls is noticed through the buffer's version and makes it forget.
// A screen erase also puts off blanking its rows until each is first written or the
// feed ends (FeedDone), so erases in a row within one feed cost one.
class AnsiScreen : public AnsiSink {
 public:
  // skipBlankWork false draws every erase and scroll in full (a reference for tests).
  explicit AnsiScreen(LocalScreen& screen, bool skipBlankWork = true)
      : screen_(screen), buffer_(screen.buffer()), skipBlankWork_(skipBlankWork) {}

  // Starts a file: light grey on black, no saved position.
  void Reset();
  int fg() const { return fg_; }
  int bg() const { return bg_; }

  void Print(std::string_view text) override;
  // Prints one character when it stays on its row and nothing else wrote to the
  // screen since the last call; otherwise does nothing and returns false.
  bool PrintOne(char c) {
    // Right after such a print the row is known written, nothing is put off on it and
    // no wrap is pending, until anything (this applier included) changes the screen
    // and so its version: the cell goes straight into the buffer.
    if (buffer_.version() != printedOne_) return PrintFirstOne(c);
    if (!buffer_.PutAtCursor(static_cast<std::uint8_t>(c), screen_.attr())) return false;
    printedOne_ = buffer_.version();  // version_ is left behind: see Ours()
    return true;
  }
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
  void FeedDone() override;

 private:
  // Print of anything but one character that stays on its row; kept out of Print so
  // that the one-character path stays a few instructions.
  [[gnu::noinline]] void PrintRun(std::string_view text);
  // PrintOne after anything but another PrintOne.
  [[gnu::noinline]] bool PrintFirstOne(char c);
  void MoveTo(int row, int col);
  // Forgets what it knew when someone else changed the screen since its last call.
  void Sync();
  void Done() { version_ = buffer_.version(); }
  // True when nobody else changed the screen since our last change: that was either
  // a PrintOne (which keeps only printedOne_) or anything else (version_).
  bool Ours() const {
    const std::uint64_t now = buffer_.version();
    return now == version_ || now == printedOne_;
  }
  void MarkRows(int first, int last);
  // Blanks those of the rows (bit row-1) that an erase left to blank.
  void BlankRows(std::uint32_t rows);
  bool RowBlankIn(int row, std::uint8_t attr) const;

  LocalScreen& screen_;
  host::ScreenBuffer& buffer_;                    // the one screen_ writes to
  std::uint64_t printedOne_ = ~std::uint64_t{0};  // the version after the last PrintOne
  bool skipBlankWork_;
  bool known_ = false;       // the rows not in dirty_ are blank in cleanAttr_
  std::uint32_t dirty_ = 0;  // bit row-1 set: row written since the last erase
  std::uint8_t cleanAttr_ = 0;
  std::uint32_t unblanked_ = 0;  // bit row-1 set: still to blank in cleanAttr_
  std::uint64_t version_ = 0;    // the buffer's version after our last change
  int fg_ = 7;
  int bg_ = 0;
  int savedRow_ = 0;  // 0: nothing saved yet
  int savedCol_ = 0;
};

// The parser and the screen applier together: what the display-file code feeds.
class LocalAnsiInterpreter {
 public:
  explicit LocalAnsiInterpreter(LocalScreen& screen, bool skipBlankWork = true)
      : screen_(screen, skipBlankWork) {}
  void Reset() {
    parser_.Reset();
    screen_.Reset();
  }
  void Feed(std::string_view bytes) {
    // One byte of plain text goes straight to the screen when it can (the screen has
    // nothing put off at the start of a feed).
    if (bytes.size() == 1 && parser_.PrintsAsText(bytes[0]) && screen_.PrintOne(bytes[0])) return;
    parser_.Feed(bytes, screen_);
  }
  const AnsiParser& parser() const { return parser_; }
  const AnsiScreen& screen() const { return screen_; }

 private:
  AnsiParser parser_;
  AnsiScreen screen_;
};

}  // namespace quorven::common
