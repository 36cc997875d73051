// The last screen printed for the shell: rows in their colours, trailing blanks and
// trailing empty rows left out.
#include "host/terminal/last_screen.h"

#include <gtest/gtest.h>

namespace quorven::host::terminal {
namespace {

// Rows and columns count from 1, and each char fills one cell, so the text is given as code page
// bytes, not UTF-8.
void Write(ScreenBuffer& s, int row, int col, std::string_view text, std::uint8_t attr) {
  for (char c : text) s.Put(row, col++, static_cast<std::uint8_t>(c), attr);
}

// Closes each printed row, putting the colours back before the line break. It is six bytes long,
// which the last test counts on.
constexpr const char* kEnd = "\x1b[0m\r\n";

TEST(LastScreen, EmptyScreenPrintsNothing) {
  ScreenBuffer s;
  s.Clear();
  EXPECT_EQ(LastScreenText(s, ColorMode::kSixteen), "");
}

// Row 2 is empty but lies above a visible row, so it still prints its bare ending. "H" and "i"
// share an attribute and so share one colour sequence.
TEST(LastScreen, RowsUpToTheLastVisibleOneInTheirColours) {
  ScreenBuffer s;
  s.Clear();
  Write(s, 1, 1, "Hi", MakeAttr(14, 1));
  Write(s, 1, 3, "!", MakeAttr(7, 0));
  Write(s, 3, 2, "x", MakeAttr(12, 0, true));
  const std::string expected = std::string("\x1b[0;93;44mHi\x1b[0;37;40m!") + kEnd + kEnd +
                               "\x1b[0;37;40m \x1b[0;5;91;40mx" + kEnd;
  EXPECT_EQ(LastScreenText(s, ColorMode::kSixteen), expected);
}

TEST(LastScreen, CodePage437AsUtf8AndColouredBlanksKept) {
  ScreenBuffer s;
  s.Clear();
  s.Put(2, 1, 0xC9, MakeAttr(15, 0));
  s.Put(2, 2, 0x01, MakeAttr(15, 0));
  s.Put(2, 4, ' ', MakeAttr(7, 1));  // a blank on blue shows, so the row runs to it
  // Row 1 is only an ending. Column 3 was never written but is printed in grey on black, because
  // the visible blank in column 4 comes after it.
  const std::string expected =
      std::string(kEnd) + "\x1b[0;97;40m╔☺\x1b[0;37;40m \x1b[0;37;44m " + kEnd;
  EXPECT_EQ(LastScreenText(s, ColorMode::kSixteen), expected);
}

TEST(LastScreen, EightColourTerminalGetsBoldForBright) {
  ScreenBuffer s;
  s.Clear();
  // 13 is 8 + 5, so it becomes bold plus magenta: "1;35".
  Write(s, 1, 1, "AB", MakeAttr(13, 5));
  Write(s, 1, 3, "C", MakeAttr(3, 1));
  const std::string expected = std::string("\x1b[0;1;35;45mAB\x1b[0;36;44mC") + kEnd;
  EXPECT_EQ(LastScreenText(s, ColorMode::kEight), expected);
}

TEST(LastScreen, MonochromeTerminalBlanksTextItCannotHide) {
  ScreenBuffer s;
  s.Clear();
  Write(s, 1, 1, "AB", MakeAttr(7, 7));  // would show as reversed text otherwise
  Write(s, 1, 3, "C", MakeAttr(15, 0));
  const std::string expected = std::string("\x1b[0;7m  \x1b[0;1mC") + kEnd;
  EXPECT_EQ(LastScreenText(s, ColorMode::kMono), expected);
}

TEST(LastScreen, LastRowAndColumnArePrinted) {
  ScreenBuffer s;
  s.Clear();
  s.Put(25, 80, 'Z', MakeAttr(7, 0));
  const std::string text = LastScreenText(s, ColorMode::kMono);
  // The first 24 rows are empty and take six bytes each, so the text of row 25 starts at offset
  // 144.
  EXPECT_EQ(text.substr(0, 24 * 6), [] {
    std::string rows;
    for (int i = 0; i < 24; ++i) rows += kEnd;
    return rows;
  }());
  EXPECT_EQ(text.substr(24 * 6), "\x1b[0m" + std::string(79, ' ') + "Z" + kEnd);
}

}  // namespace
}  // namespace quorven::host::terminal
