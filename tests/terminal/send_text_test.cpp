// The output routines, byte for byte on the three paths: offline, a caller without
// ANSI and an ANSI caller.
#include <gtest/gtest.h>

#include "tests/terminal/terminal_fixture.h"

namespace quorven::common {
namespace {

using testing::Path;
using testing::TerminalFixture;

// The function rewrites its arguments, so each row also gives the values left behind. Foreground
// 20 becomes 4 with blink set; 28 becomes 12, yet sends 5;31 without the bold 1. Foreground 16 or
// -1 yields no sequence and falls back to 7, and background 9 turns into 0.
TEST(BuildColourSequence, Table) {
  struct Case {
    int fg, bg;
    const char* seq;
    int fgAfter, bgAfter;
    bool blink;
  } cases[] = {
      {7, 0, "\x1b[0;37m", 7, 0, false},      {15, 1, "\x1b[1;37;44m", 15, 1, false},
      {14, 4, "\x1b[1;33;41m", 14, 4, false}, {20, 0, "\x1b[5;31m", 4, 0, true},
      {28, 0, "\x1b[5;31m", 12, 0, true},     {8, 0, "\x1b[1;30m", 8, 0, false},
      {0, 0, "\x1b[0;30m", 0, 0, false},      {16, 0, "", 7, 0, false},
      {0, 9, "\x1b[0;30m", 0, 0, false},      {-1, 0, "", 7, 0, false},
      {3, 7, "\x1b[0;36;47m", 3, 7, false},   {12, 2, "\x1b[1;31;42m", 12, 2, false},
  };
  for (const auto& c : cases) {
    int fg = c.fg, bg = c.bg;
    bool blink = false;
    EXPECT_EQ(BuildColourSequence(fg, bg, blink), c.seq) << c.fg << "," << c.bg;
    EXPECT_EQ(fg, c.fgAfter) << c.fg << "," << c.bg;
    EXPECT_EQ(bg, c.bgAfter) << c.fg << "," << c.bg;
    EXPECT_EQ(blink, c.blink) << c.fg << "," << c.bg;
  }
}

struct SendCase {
  const char* name;
  Path path;
  int fg, bg;
  const char* text;
  int newline;
  const char* sent;
};

// A newline of 1 adds \r\n\r, while 0 and 2 add nothing. A non-zero background or a blinking
// foreground is followed by the reset \x1b[0;30m, which goes out ahead of the line end. The
// backspace string is dropped whole for the caller without ANSI, \b included.
TEST(SendText, BytesOnEachPath) {
  const SendCase cases[] = {
      {"ansi line end", Path::kAnsiCaller, 14, 0, "", 1, "\x1b[1;33m\r\n\r"},
      {"offline sends nothing", Path::kOffline, 14, 0, "Hi", 1, ""},
      {"ansi text", Path::kAnsiCaller, 7, 0, "Hi", 0, "\x1b[0;37mHi"},
      {"ansi background resets", Path::kAnsiCaller, 15, 1, "Hi", 0, "\x1b[1;37;44mHi\x1b[0;30m"},
      {"ansi blink resets", Path::kAnsiCaller, 28, 0, "X", 1, "\x1b[5;31mX\x1b[0;30m\r\n\r"},
      {"plain has no escapes", Path::kPlainCaller, 15, 1, "Hi", 1, "Hi\r\n\r"},
      {"newline 2 is no line end", Path::kAnsiCaller, 7, 0, "a", 2, "\x1b[0;37ma"},
      {"plain backspace suppressed", Path::kPlainCaller, 14, 1, "\b \x1b[D", 0, ""},
      {"ansi backspace sent", Path::kAnsiCaller, 14, 1, "\b \x1b[D", 0,
       "\x1b[1;33;44m\b \x1b[D\x1b[0;30m"},
      {"fg 16 sends only the text", Path::kAnsiCaller, 16, 0, "", 1, "\r\n\r"},
  };
  for (const auto& c : cases) {
    TerminalFixture f(c.path);
    int fg = c.fg, bg = c.bg;
    f.term.SendText(fg, bg, c.text, c.newline);
    EXPECT_EQ(f.Sent(), c.sent) << c.name;
  }
}

// The text is drawn in the requested colours on both paths, but the colour left current differs:
// 14 on 1 stays after output to a plain caller, while offline it returns to 7 on 0.
TEST(SendText, LocalColourAfterEachPath) {
  {
    TerminalFixture f(Path::kPlainCaller);
    f.term.Say(14, 1, "x", 0);
    EXPECT_EQ(f.term.local().fg(), 14);
    EXPECT_EQ(f.term.local().bg(), 1);
    EXPECT_EQ(f.screen.At(1, 1).attr, host::MakeAttr(14, 1));
  }
  {
    TerminalFixture f(Path::kOffline);
    f.term.Say(14, 1, "x", 0);
    EXPECT_EQ(f.term.local().fg(), 7);
    EXPECT_EQ(f.term.local().bg(), 0);
    EXPECT_EQ(f.screen.At(1, 1).attr, host::MakeAttr(14, 1));
    f.term.Say(20, 0, "b", 0);
    EXPECT_EQ(f.screen.At(1, 2).attr, host::MakeAttr(4, 0, true));
    f.term.Say(16, 3, "c", 0);  // no sequence: shown in 7 on the background
    EXPECT_EQ(f.screen.At(1, 3).attr, host::MakeAttr(7, 3));
  }
}

// SendText takes its colours by reference, so code that reuses its variables gets a background of
// 9 back as 0, while a blinking foreground survives.
TEST(SendText, ArgumentsChangedByReference) {
  TerminalFixture f(Path::kAnsiCaller);
  int fg = 0, bg = 9;
  f.term.SendText(fg, bg, "x", 0);
  EXPECT_EQ(bg, 0);
  int fg2 = 20, bg2 = 0;
  f.term.SendText(fg2, bg2, "x", 0);
  EXPECT_EQ(fg2, 20);  // 16 taken off for the sequence and added back
}

// Sent() empties the record, so each expectation covers just the calls since the previous one.
// Cursor and clear sequences go out even to the caller without ANSI. A bell count of 0 still rings
// once.
TEST(CursorAndScreen, CursorToClearScreenRingBell) {
  for (Path p : {Path::kPlainCaller, Path::kAnsiCaller}) {
    TerminalFixture f(p);
    f.term.CursorTo(5, 10);
    EXPECT_EQ(f.Sent(), "\x1b[5;10H");
    EXPECT_TRUE(f.screen.cursorVisible());
    EXPECT_EQ(f.screen.cursorRow(), 5);
    EXPECT_EQ(f.screen.cursorCol(), 10);
    f.term.ClearScreen();
    EXPECT_EQ(f.Sent(), "\x1b[?7h\x1b[40m\x1b[2J\x1b[40m\r");
    f.term.RingBell(0);
    EXPECT_EQ(f.Sent(), "\a\r");
    f.term.RingBell(2);
    EXPECT_EQ(f.Sent(), "\a\r\a\r");
  }
  TerminalFixture off(Path::kOffline);
  off.term.CursorTo(5, 10);
  off.term.ClearScreen();
  off.term.RingBell(1);
  EXPECT_EQ(off.Sent(), "");
  EXPECT_FALSE(off.screen.cursorVisible());
  EXPECT_EQ(off.speaker.notes.size(), 1u);
}

// The box is three rows high. With the cursor on row 20 it is drawn below, on rows 21 to 23; from
// 21 or 23 it is placed so that its bottom border lands on the cursor's own row.
TEST(SendBoxedText, PlacementAndBytes) {
  struct Case {
    int cursorRow;
    int topRow;
  } cases[] = {{23, 21}, {21, 19}, {20, 21}};
  for (const auto& c : cases) {
    TerminalFixture f(Path::kOffline);
    f.term.local().Locate(c.cursorRow, 1);
    f.term.SendBoxedText(14, 1, "0123456789", 15, 1);
    // substr(34) skips to column 35, which is 40 less half of the ten characters; "Hi" further
    // down starts at column 39 by the same sum.
    EXPECT_EQ(f.screen.RowText(c.topRow).substr(34), "┌────────────┐") << c.cursorRow;
    EXPECT_EQ(f.screen.RowText(c.topRow + 1).substr(34), "│ 0123456789 │") << c.cursorRow;
    EXPECT_EQ(f.screen.RowText(c.topRow + 2).substr(34), "└────────────┘") << c.cursorRow;
  }
  TerminalFixture plain(Path::kPlainCaller);
  plain.term.local().Locate(5, 1);
  plain.term.SendBoxedText(14, 1, "Hi", 15, 1);
  EXPECT_EQ(plain.Sent(),
            "\x1b[6;39H\xDA\xC4\xC4\xC4\xC4\xBF\r\n\r\x1b[7;39H\xB3 Hi "
            "\xB3\r\n\r\x1b[8;39H\xC0\xC4\xC4\xC4\xC4\xD9\r\n\r");
  // The middle row goes out as three coloured pieces (border, text, border), each closed by its
  // own reset because the background is not 0.
  TerminalFixture ansi(Path::kAnsiCaller);
  ansi.term.local().Locate(5, 1);
  ansi.term.SendBoxedText(14, 1, "Hi", 15, 1);
  EXPECT_EQ(ansi.Sent(),
            "\x1b[6;39H\x1b[1;33;44m\xDA\xC4\xC4\xC4\xC4\xBF\x1b[0;30m\r\n\r"
            "\x1b[7;39H\x1b[1;33;44m\xB3 \x1b[0;30m\x1b[1;37;44mHi\x1b[0;30m\x1b[1;33;44m "
            "\xB3\x1b[0;30m\r\n\r"
            "\x1b[8;39H\x1b[1;33;44m\xC0\xC4\xC4\xC4\xC4\xD9\x1b[0;30m\r\n\r");
  TerminalFixture longText(Path::kOffline);
  longText.term.SendBoxedText(14, 1, std::string(79, 'x'), 15, 1);
  // The message comes with a pause of one second, which passes on the virtual clock and not in
  // real time.
  EXPECT_NE(longText.screen.Text().find("Phrase too long!"), std::string::npos);
  EXPECT_EQ(longText.clock.NowMs(), 1000);
}

TEST(LocalNotice, BoxShadowAndMessage) {
  TerminalFixture f(Path::kAnsiCaller);
  f.term.ShowLocalNotice("Making Connection...");
  EXPECT_EQ(f.Sent(), "");  // the caller sees nothing
  EXPECT_EQ(f.screen.RowText(14).substr(19), "╒═══════════════════════════════════════╕");
  EXPECT_EQ(f.screen.At(15, 20).ch, 0xB3);
  EXPECT_EQ(f.screen.At(15, 31).ch, 'M');  // column 41 - 20 / 2
  EXPECT_EQ(f.screen.At(15, 31).attr, host::MakeAttr(14, 1));
  EXPECT_EQ(f.screen.At(16, 61).attr, host::MakeAttr(8, 0));  // shadow, right side
  EXPECT_EQ(f.screen.At(17, 22).attr, host::MakeAttr(8, 0));  // shadow, below
  // The frame's left edge is column 20, and the shadow below it starts two columns further right,
  // so column 21 pins down where the shadow begins.
  EXPECT_NE(f.screen.At(17, 21).attr, host::MakeAttr(8, 0));
}

}  // namespace
}  // namespace quorven::common
