/*
 * Feeds ANSI byte strings to LocalAnsiInterpreter and checks the characters, attributes and cursor
 * left in a host::ScreenBuffer. One table of cases drives the first three tests: its strings are
 * fed whole, then byte by byte and in random pieces, then to two interpreters that differ only in
 * skipBlankWork. Where results are too many to write out by hand, two screens are compared with
 * each other. Later tests change the buffer or LocalScreen directly between feeds, since the
 * interpreter is not the only writer and must not act on stale knowledge of the screen.
 */
#include "common/ansi/ansi_screen.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace quorven::common {
namespace {

// Rows and columns count from 1. Colours are attribute numbers, not ANSI digits: blue is 1, red is
// 4, and a bright foreground adds 8, so bright yellow is 6 + 8 = 14.
struct CellCheck {
  int row;
  int col;
  char ch;
  int fg;
  int bg;
  bool blink = false;
};

// An empty cell list means that the case is about the cursor alone.
struct Case {
  const char* name;
  std::string bytes;
  int row;  // cursor afterwards
  int col;
  std::vector<CellCheck> cells;
};

// Exactly one full row: printing it reaches column 80 without touching row 2, so a following erase
// shows which columns it covers.
const std::string kRowOfX(80, 'x');

// Some results are particular to this interpreter: erasing the screen leaves the cursor at row 2,
// erase line stops at column 79, and the private mode sequence runs on to the next H, so Hello
// shows as ello. A sequence that fails is shown as text from its bracket on, with one character
// lost: the bracket takes column 1, the sixty 1s take columns 2 to 61, and x lands in 62 because
// the 9 gets no cell.
const std::vector<Case>& Cases() {
  // The red and blue bits swap between ANSI digits and attributes: 41 gives background 4, 43 gives
  // 6 and 46 gives 3. Brightness is held apart from the colour, so 1;37 followed by 30 leaves 8,
  // and 2 turns bright cyan 11 back into 3.
  static const std::vector<Case> cases = {
      {"yellow on blue", "\x1b[1;33;44mHi", 1, 3, {{1, 1, 'H', 14, 1}, {1, 2, 'i', 14, 1}}},
      {"reset restores grey", "\x1b[1;33;44m\x1b[0mX", 1, 2, {{1, 1, 'X', 7, 0}}},
      {"empty rendition resets", "\x1b[31m\x1b[mX", 1, 2, {{1, 1, 'X', 7, 0}}},
      {"bright after colour", "\x1b[31;1mX", 1, 2, {{1, 1, 'X', 12, 0}}},
      {"bright kept by colour",
       "\x1b[1;31mX\x1b[32mY",
       1,
       3,
       {{1, 1, 'X', 12, 0}, {1, 2, 'Y', 10, 0}}},
      {"bright cleared", "\x1b[1;36m\x1b[2mX", 1, 2, {{1, 1, 'X', 3, 0}}},
      {"blinking", "\x1b[5;32mX", 1, 2, {{1, 1, 'X', 2, 0, true}}},
      {"black keeps bright", "\x1b[1;37m\x1b[30mX", 1, 2, {{1, 1, 'X', 8, 0}}},
      {"grey sets all colour bits", "\x1b[34;37mX", 1, 2, {{1, 1, 'X', 7, 0}}},
      {"reverse", "\x1b[1;31;44m\x1b[7mX", 1, 2, {{1, 1, 'X', 0, 7}}},
      {"concealed", "\x1b[44m\x1b[8mX", 1, 2, {{1, 1, 'X', 0, 0}}},
      {"backgrounds map",
       "\x1b[41mA\x1b[43mB\x1b[46mC\x1b[47mD",
       1,
       5,
       {{1, 1, 'A', 7, 4}, {1, 2, 'B', 7, 6}, {1, 3, 'C', 7, 3}, {1, 4, 'D', 7, 7}}},
      {"backgrounds 48 to 50 are black", "\x1b[44m\x1b[49mX", 1, 2, {{1, 1, 'X', 7, 0}}},
      {"parameters above 50 ignored", "\x1b[44;51;99;3mX", 1, 2, {{1, 1, 'X', 7, 1}}},
      {"position", "\x1b[10;20HZ", 10, 21, {{10, 20, 'Z', 7, 0}}},
      {"position home", "\x1b[5;5H\x1b[H", 1, 1, {}},
      {"position clamped", "\x1b[30;99H", 25, 80, {}},
      {"position zero clamped", "\x1b[0;0H", 1, 1, {}},
      {"up clamped", "\x1b[3;7H\x1b[5A", 1, 7, {}},
      {"down clamped", "\x1b[3;7H\x1b[99B", 25, 7, {}},
      {"forward clamped", "\x1b[3;7H\x1b[200C", 3, 80, {}},
      {"back clamped", "\x1b[3;7H\x1b[D\x1b[20D", 3, 1, {}},
      {"huge counts", "\x1b[99999999999999B\x1b[99999999999999C", 25, 80, {}},
      {"save and restore",
       "\x1b[5;5H\x1b[sText\x1b[u",
       5,
       5,
       {{5, 5, 'T', 7, 0}, {5, 8, 't', 7, 0}}},
      {"restore without save stays", "\x1b[4;4H\x1b[u", 4, 4, {}},
      {"erase screen leaves row 2", "AB\x1b[2J", 2, 1, {{1, 1, ' ', 7, 0}}},
      {"erase screen in background", "\x1b[44m\x1b[J", 2, 1, {{25, 80, ' ', 7, 1}}},
      {"erases in a row end in the last colour",
       "AB\x1b[41m\x1b[2JCD\x1b[42m\x1b[2J\x1b[43m\x1b[2Jx",
       2,
       2,
       {{1, 1, ' ', 7, 6}, {2, 1, 'x', 7, 6}, {2, 2, ' ', 7, 6}, {25, 80, ' ', 7, 6}}},
      {"erase line to column 79",
       kRowOfX + "\x1b[1;3H\x1b[K",
       1,
       3,
       {{1, 2, 'x', 7, 0}, {1, 3, ' ', 7, 0}, {1, 79, ' ', 7, 0}, {1, 80, 'x', 7, 0}}},
      {"erase line in colour",
       "\x1b[42m\x1b[2;78H\x1b[K",
       2,
       78,
       {{2, 78, ' ', 7, 2}, {2, 79, ' ', 7, 2}, {2, 80, ' ', 7, 0}}},
      {"private mode swallows the H",
       "\x1b[?7hHello",
       1,
       5,
       {{1, 1, 'e', 7, 0}, {1, 4, 'o', 7, 0}}},
      {"lone esc bracket and cr", "\x1b[\rX", 1, 3, {{1, 1, '[', 7, 0}, {1, 2, 'X', 7, 0}}},
      {"music leaves all unchanged",
       "\x1b[1;31m\x1b[5;5H\x1b[MFT120O3C8D8E8\x0eZ",
       5,
       6,
       {{5, 5, 'Z', 12, 0}}},
      {"unknown letters shown",
       "\x1b[5Zab cd",
       1,
       8,
       {{1, 1, '[', 7, 0}, {1, 3, 'Z', 7, 0}, {1, 7, 'd', 7, 0}}},
      {"long sequence shown",
       "\x1b[" + std::string(60, '1') + "9x",
       1,
       63,
       {{1, 1, '[', 7, 0}, {1, 61, '1', 7, 0}, {1, 62, 'x', 7, 0}}},
      {"text and line end", "A line\r\n", 2, 1, {{1, 6, 'e', 7, 0}}},
      {"line feed keeps the column", "AB\nC", 2, 4, {{2, 3, 'C', 7, 0}}},
      {"carriage return", "ABC\rZ", 1, 2, {{1, 1, 'Z', 7, 0}, {1, 2, 'B', 7, 0}}},
      {"line feed scrolls at the bottom",
       "top\x1b[25;1Hend\n",
       25,
       4,
       {{24, 1, 'e', 7, 0}, {1, 1, ' ', 7, 0}}},
      {"block characters",
       "\x1b[1;34;47m\xdb\xb2\xb1\xb0",
       1,
       5,
       {{1, 1, '\xdb', 9, 7}, {1, 4, '\xb0', 9, 7}}},
  };
  return cases;
}

// Each member is built on the one declared before it, so the declaration order must stay. The
// Reset call puts the interpreter in its start-of-file state before a test feeds anything.
struct Screen {
  explicit Screen(bool skipBlankWork = true) : local(buffer), interpreter(local, skipBlankWork) {
    interpreter.Reset();
  }
  host::ScreenBuffer buffer;
  LocalScreen local;
  LocalAnsiInterpreter interpreter;
};

void Check(const Case& c, const host::ScreenBuffer& s) {
  EXPECT_EQ(s.cursorRow(), c.row) << c.name;
  EXPECT_EQ(s.cursorCol(), c.col) << c.name;
  for (const auto& cell : c.cells) {
    const host::Cell& got = s.At(cell.row, cell.col);
    // Where char is signed, a byte such as 0xDB is negative here and would not equal the unsigned
    // code in the cell without the cast.
    EXPECT_EQ(got.ch, static_cast<std::uint8_t>(cell.ch))
        << c.name << " at " << cell.row << "," << cell.col;
    EXPECT_EQ(got.attr, host::MakeAttr(cell.fg, cell.bg, cell.blink))
        << c.name << " at " << cell.row << "," << cell.col;
  }
}

TEST(AnsiScreen, CommandsDrawOnTheLocalScreen) {
  for (const auto& c : Cases()) {
    Screen s;
    s.interpreter.Feed(c.bytes);
    Check(c, s.buffer);
  }
}

TEST(AnsiScreen, SplitFeedsGiveTheSameScreen) {
  std::mt19937 random(99);
  for (const auto& c : Cases()) {
    Screen whole;
    whole.interpreter.Feed(c.bytes);

    Screen byByte;
    // The view covers a loop variable that changes after the call, so a sequence spread over
    // several feeds works only if the interpreter keeps the unfinished part itself.
    for (char ch : c.bytes) byByte.interpreter.Feed(std::string_view(&ch, 1));
    EXPECT_EQ(byByte.buffer.Image(), whole.buffer.Image()) << c.name;
    Check(c, byByte.buffer);

    Screen pieces;
    for (size_t i = 0; i < c.bytes.size();) {
      // The seed is fixed, but the standard leaves the distribution's algorithm open, so the
      // pieces may differ between libraries. A length past the end is cut by substr, and the loop
      // then stops.
      const size_t n = std::uniform_int_distribution<size_t>(1, 9)(random);
      pieces.interpreter.Feed(std::string_view(c.bytes).substr(i, n));
      i += n;
    }
    EXPECT_EQ(pieces.buffer.Image(), whole.buffer.Image()) << c.name;
    Check(c, pieces.buffer);
  }
}

// Compares cells only. The cursor is not covered, so a caller that cares about it must compare it
// separately.
bool SameCells(const host::ScreenBuffer& a, const host::ScreenBuffer& b) {
  for (int row = 1; row <= host::ScreenBuffer::kRows; ++row) {
    for (int col = 1; col <= host::ScreenBuffer::kCols; ++col) {
      if (!(a.At(row, col) == b.At(row, col))) return false;
    }
  }
  return true;
}

// Erases and scrolls that skip rows known to be blank draw the same screens as the
// plain way of doing every erase and scroll in full.
TEST(AnsiScreen, SkippingBlankWorkDrawsTheSameScreens) {
  for (const auto& c : Cases()) {
    Screen fast(true);
    Screen full(false);
    fast.interpreter.Feed(c.bytes);
    full.interpreter.Feed(c.bytes);
    EXPECT_EQ(fast.buffer.Image(), full.buffer.Image()) << c.name;
  }
  // Text that wraps from column 80 onto rows it did not start on.
  for (const std::string& bytes :
       std::vector<std::string>{"\x1b[2J\x1b[1;80Hxy\x1b[2J", "\x1b[2J\x1b[25;80Hxy\x1b[2J",
                                "\x1b[2J\x1b[3;79H" + std::string(170, 'w') + "\x1b[J",
                                "\x1b[2J\x1b[7;80Hx\x1b[Ky\x1b[2J"}) {
    Screen fast(true);
    Screen full(false);
    // The rows that matter are those reached by wrapping. With 170 w's from row 3, column 79, two
    // fit on row 3, 80 each on rows 4 and 5, and 8 on row 6; an erase that takes row 6 for blank
    // would leave them behind. At row 25, column 80, the y also forces a scroll.
    for (char ch : bytes) {
      fast.interpreter.Feed(std::string_view(&ch, 1));
      full.interpreter.Feed(std::string_view(&ch, 1));
    }
    EXPECT_TRUE(SameCells(fast.buffer, full.buffer)) << bytes;
  }
  // Random files made of the expensive commands, fed in random pieces.
  const std::string parts[] = {"\x1b[2J",        "\x1b[J",
                               "\x1b[K",         "\n",
                               "\r\n",           "x",
                               "long text run ", "\x1b[44m",
                               "\x1b[0m",        "\x1b[25;1H",
                               "\x1b[25;80H",    "\x1b[1;80H",
                               "\x1b[12;40H",    std::string(85, 'w'),
                               "\x1b[5A",        "\x1b[41;1m"};
  std::mt19937 random(2024);
  for (int round = 0; round < 40; ++round) {
    std::string bytes;
    // The run of 85 w's is longer than a row, so it wraps from any starting column, and the jumps
    // to row 25 make scrolls frequent.
    for (int i = 0; i < 60; ++i) bytes += parts[random() % std::size(parts)];
    Screen fast(true);
    Screen full(false);
    for (size_t i = 0; i < bytes.size();) {
      const size_t n = std::uniform_int_distribution<size_t>(1, 40)(random);
      fast.interpreter.Feed(std::string_view(bytes).substr(i, n));
      full.interpreter.Feed(std::string_view(bytes).substr(i, n));
      i += n;
      // Checking after each piece stops the round at the first difference; i already points past
      // the piece that caused it.
      ASSERT_TRUE(SameCells(fast.buffer, full.buffer)) << "round " << round << " after " << i;
      ASSERT_EQ(fast.buffer.cursorRow(), full.buffer.cursorRow());
      ASSERT_EQ(fast.buffer.cursorCol(), full.buffer.cursorCol());
    }
  }
}

TEST(AnsiScreen, WritesByOthersBetweenFeedsAreNotSkipped) {
  Screen s;
  // Each of the three blocks starts with an erase, which leaves the rows known blank, and then
  // writes a cell behind the interpreter's back. The erase, the scroll and the erase line that
  // follow must each notice that cell.
  s.interpreter.Feed("\x1b[2J");
  s.buffer.Put(10, 10, 'Z', host::MakeAttr(7, 0));  // a notice drawn meanwhile
  s.interpreter.Feed("\x1b[2J");
  EXPECT_EQ(s.buffer.At(10, 10).ch, ' ');

  s.interpreter.Feed("\x1b[2J");
  s.buffer.Put(25, 3, 'Q', host::MakeAttr(7, 0));
  // The line feed on the bottom row scrolls, so Q moves from row 25 to row 24. Skipping the scroll
  // as blank work would leave it where it was.
  s.interpreter.Feed("\x1b[25;1H\n");
  EXPECT_EQ(s.buffer.At(24, 3).ch, 'Q');

  s.interpreter.Feed("\x1b[2J");
  s.buffer.Put(5, 7, 'K', host::MakeAttr(7, 0));
  s.interpreter.Feed("\x1b[5;1H\x1b[K");
  EXPECT_EQ(s.buffer.At(5, 7).ch, ' ');
}

// One-byte prints in a row take a short path; whatever others do to the screen between
// them (move the cursor, change the colour, leave a wrap pending, write a cell) is
// still followed, and the rows they print on are still erased.
TEST(AnsiScreen, OneBytePrintsFollowWhatOthersDoBetweenThem) {
  Screen s;
  auto feedOne = [&](char ch) { s.interpreter.Feed(std::string_view(&ch, 1)); };
  // An erase leaves the cursor on row 2, which is why the first two letters are expected there.
  s.interpreter.Feed("\x1b[2J");
  feedOne('a');
  feedOne('b');
  EXPECT_EQ(s.buffer.RowText(2), "ab");

  // Moving the cursor and setting the colour through LocalScreen bypasses the interpreter, so the
  // short path must take both from the screen at each print.
  s.local.Locate(5, 10);
  feedOne('c');
  s.local.SetColour(4, 1);
  feedOne('d');
  EXPECT_EQ(s.buffer.At(5, 10).ch, 'c');
  EXPECT_EQ(s.buffer.At(5, 11).ch, 'd');
  EXPECT_EQ(s.buffer.At(5, 11).attr, host::MakeAttr(4, 1));

  s.local.Locate(7, 79);
  s.local.Print("xy");  // fills column 80: the next character wraps
  feedOne('e');
  EXPECT_EQ(s.buffer.At(7, 80).ch, 'y');
  EXPECT_EQ(s.buffer.At(8, 1).ch, 'e');
  feedOne('f');
  // Z is put where the next character goes, so g has to overwrite it for the row to read efg.
  s.buffer.Put(8, 3, 'Z', host::MakeAttr(7, 0));
  feedOne('g');
  EXPECT_EQ(s.buffer.RowText(8), "efg");

  // Text now stands on rows 2, 5, 7 and 8, partly written without the interpreter. If one of them
  // were still marked blank, this erase would skip it.
  s.interpreter.Feed("\x1b[0m\x1b[2J");
  for (int row = 1; row <= host::ScreenBuffer::kRows; ++row) {
    EXPECT_EQ(s.buffer.RowText(row), "") << "row " << row;
  }

  // Rows reached by the interpreter's own moves are known written too.
  for (const char ch : std::string_view("\x1b[12;5Hhi\x1b[20;1Hyo")) feedOne(ch);
  EXPECT_EQ(s.buffer.RowText(12), "    hi");
  EXPECT_EQ(s.buffer.RowText(20), "yo");
  s.interpreter.Feed("\x1b[2J");
  for (int row = 1; row <= host::ScreenBuffer::kRows; ++row) {
    EXPECT_EQ(s.buffer.RowText(row), "") << "row " << row;
  }
}

TEST(AnsiScreen, ResetStartsAFileInGreyWithNothingSaved) {
  Screen s;
  // Leaves three things behind: a colour, a saved position and an unfinished sequence. Had the
  // saved position survived Reset, the later restore would put X at row 3, column 3 instead of row
  // 9, column 9.
  s.interpreter.Feed("\x1b[1;31;44m\x1b[3;3H\x1b[s\x1b[12");
  s.interpreter.Reset();
  s.interpreter.Feed("\x1b[9;9H\x1b[uX");
  EXPECT_EQ(s.buffer.At(9, 9).ch, 'X');
  EXPECT_EQ(s.buffer.At(9, 9).attr, host::MakeAttr(7, 0));
}

}  // namespace
}  // namespace quorven::common
