// The terminal console end to end: a probe program draws through it in a pseudo-terminal
// and the screen that libvterm decodes is checked: glyphs, colours, blink, cursor, the
// alternate screen, decoded keys and mouse, handing the terminal to a child, and the
// two ways of ending.
#include <gtest/gtest.h>

#include "e2e/support/probe_screen.h"
#include "e2e/support/pty_screen.h"
#include "e2e/support/screen_compare.h"

namespace quorven::e2e {
namespace {

// Row 1 of the probe's screen. StartProbe takes it as the sign that drawing has begun, after which
// the tests compare the screen with fixed cells and with ProbeScreen, send keys, and end the probe
// with q. It is looked for again on the main screen after a kept finish and on the redrawn one
// after a child.
constexpr const char* kTitle = "Quorven console probe";

// The mode picks how the probe runs and ends: "keep" leaves its last screen printed, "restore"
// prints nothing, "headless" draws nothing. The UTF-8 locale is needed for the box and symbol
// glyphs and for typing é.
LaunchOptions Probe(const std::string& mode) {
  LaunchOptions o;
  o.argv = {QUORVEN_CONSOLE_PROBE, mode};
  o.env = {{"LC_ALL", "C.UTF-8"}};
  return o;
}

// Starts the probe and waits until its screen is up.
void StartProbe(PtyScreen& t) {
  // The title alone could show while lower rows are still arriving, so row 22, below all that
  // ExpectProbeScreen reads, is awaited too.
  ASSERT_TRUE(t.WaitForRowText(1, kTitle)) << t.Dump();
  ASSERT_TRUE(t.WaitForRowText(22, "Mouse")) << t.Dump();
}

void ExpectExitedWith(PtyScreen& t, int code) {
  const auto status = t.WaitExit();
  ASSERT_TRUE(status.has_value()) << t.Dump();
  EXPECT_EQ(status->code, code) << t.Dump();
}

// What the probe draws, checked on whichever screen shows it.
void ExpectProbeScreen(const PtyScreen& t) {
  EXPECT_EQ(t.Cell(1, 1).pcFg(), 14);
  EXPECT_EQ(t.Cell(1, 1).pcBg(), 1);
  EXPECT_EQ(t.Cell(1, 70).pcBg(), 1) << "the title bar's blank cells keep their colour";
  // RowText keeps leading blanks but leaves out trailing ones, which is why the title row equals
  // kTitle although its blank cells are coloured.
  EXPECT_EQ(t.RowText(3), " ╔══════════════════╗");
  EXPECT_EQ(t.RowText(5), " ║ boxed            ║");
  EXPECT_EQ(t.RowText(7), " ╚══════════════════╝");
  EXPECT_EQ(t.Cell(5, 4).pcFg(), 11);
  EXPECT_EQ(t.RowText(9), "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼ ⌂");
  // Row 11 holds A to P, each letter in the colour of its place: 'P' in column 16 has colour 15.
  // Black would vanish on black, so 'A' stands on light grey.
  for (int fg = 0; fg < 16; ++fg) {
    const ScreenCell c = t.Cell(11, 1 + fg);
    EXPECT_EQ(c.text, std::string(1, static_cast<char>('A' + fg)));
    EXPECT_EQ(c.pcFg(), fg) << "foreground " << fg;
    EXPECT_EQ(c.pcBg(), fg == 0 ? 7 : 0) << "foreground " << fg;
    EXPECT_FALSE(c.blink);
  }
  for (int bg = 0; bg < 8; ++bg) {
    EXPECT_EQ(t.Cell(12, 1 + bg).pcBg(), bg) << "background " << bg;
    EXPECT_EQ(t.Cell(12, 1 + bg).pcFg(), 15) << "background " << bg;
  }
  EXPECT_EQ(t.RowText(13), "Blinking");
  EXPECT_TRUE(t.Cell(13, 1).blink);
  EXPECT_EQ(t.Cell(13, 1).pcFg(), 12);
}

TEST(ConsoleRenderer, DrawsGlyphsColoursAndBlinkOnTheAlternateScreen) {
  PtyScreen t(Probe("keep"));
  StartProbe(t);
  EXPECT_TRUE(t.AltScreen());
  ExpectProbeScreen(t);
  EXPECT_EQ(CompareScreen(t, ProbeScreen(true)), "");
  // Two cells are changed on purpose, one in its glyph and one in its colour, to prove that the
  // empty result above means equality and that each difference is reported with its position.
  host::ScreenBuffer other = ProbeScreen(true);
  other.Put(5, 4, 'B', host::MakeAttr(11, 0));
  other.SetAttr(5, 5, host::MakeAttr(10, 0));
  EXPECT_EQ(CompareScreen(t, other),
            "5,4: want 'B' 11 on 0, got 'b' 11 on 0\n5,5: want 'o' 10 on 0, got 'o' 11 on 0\n"
            "2 cells differ\n");
  EXPECT_EQ(t.RowText(22), "Mouse present");
  EXPECT_EQ(t.CursorRow(), 24);
  EXPECT_EQ(t.CursorCol(), 10);
  EXPECT_TRUE(t.CursorVisible());
  EXPECT_GE(t.CountInOutput("\x1b[?1006h"), 1) << "SGR mouse reporting switched on";
}

TEST(ConsoleRenderer, DecodesKeysAndTheMouse) {
  PtyScreen t(Probe("keep"));
  StartProbe(t);
  t.Press(Key::kF1);
  t.Press(Key::kF8);
  t.Press(Key::kUp);
  t.Press(Key::kPageDown);
  t.Press(Key::kDelete);
  t.PressAlt('x');
  t.PressAlt('C');
  // Everything sent so far must be decoded before the lone Esc goes out. An Esc with another byte
  // right behind it reads as an Alt key, so Enter too must wait until Esc has been listed.
  ASSERT_TRUE(t.WaitForRowText(20, "Alt-C")) << t.Dump();
  t.Press(Key::kEscape);
  ASSERT_TRUE(t.WaitForRowText(20, "Esc")) << t.Dump();  // alone, after its timeout
  t.Press(Key::kEnter);
  t.Press(Key::kBackspace);
  // é arrives as two UTF-8 bytes but must become one key, 130, its number in code page 437.
  t.Type("aé");
  ASSERT_TRUE(t.WaitForRowText(20, "#130")) << t.Dump();
  EXPECT_EQ(t.RowText(20), "Keys: F1 F8 Up PgDn Del Alt-X Alt-C Esc Enter BS a #130");
  t.Click(0, 10, 5);
  ASSERT_TRUE(t.WaitForRowText(22, "Mouse 1 at 10,5")) << t.Dump();
  // The release is reported as button state 0 and at a new position, so coordinates left over from
  // the press would be noticed.
  t.Click(0, 11, 6, false);
  ASSERT_TRUE(t.WaitForRowText(22, "Mouse 0 at 11,6")) << t.Dump();
}

TEST(ConsoleRenderer, FinishKeepingTheScreenLeavesItsRowsPrinted) {
  PtyScreen t(Probe("keep"));
  StartProbe(t);
  t.Type("q");
  ExpectExitedWith(t, 0);
  EXPECT_FALSE(t.AltScreen());
  EXPECT_EQ(t.RowText(1), kTitle);
  ExpectProbeScreen(t);
  CompareOptions printedRows;
  // Compares rows 1 to 22 only, as the empty rows below are not printed.
  printedRows.lastRow = kProbeMouseRow;
  printedRows.blankMayBeDefault = true;
  EXPECT_EQ(CompareScreen(t, ProbeScreen(true), printedRows), "");
  // Rows 23-25 were empty: not printed, so the shell's cursor is just below row 22.
  EXPECT_EQ(t.CursorRow(), 23) << t.Dump();
  EXPECT_EQ(t.CursorCol(), 1);
  EXPECT_TRUE(t.CursorVisible());
  // The light grey is set explicitly even in the printed rows; the terminal's default colour would
  // read as -1.
  EXPECT_EQ(t.Cell(22, 1).fg, PcToPalette(7));
  EXPECT_GE(t.CountInOutput("\x1b[?1006l"), 1) << "mouse reporting switched off";
}

TEST(ConsoleRenderer, FinishRestoringPrintsNothing) {
  PtyScreen t(Probe("restore"));
  StartProbe(t);
  t.Type("q");
  ExpectExitedWith(t, 0);
  EXPECT_FALSE(t.AltScreen());
  EXPECT_TRUE(t.CursorVisible());
  // Twenty-five empty rows joined by 24 newlines: the main screen is as blank as before the start.
  EXPECT_EQ(t.Text(), std::string(24, '\n')) << t.Dump();
  EXPECT_EQ(t.CursorRow(), 1);
}

TEST(ConsoleRenderer, GivesTheTerminalToAChildAndRedrawsAfterwards) {
  PtyScreen t(Probe("keep"));
  StartProbe(t);
  // Pressed before the terminal is given away, so that "Keys: F2 F3" at the end shows the list
  // survived the child.
  t.Press(Key::kF2);
  ASSERT_TRUE(t.WaitForRowText(20, "F2")) << t.Dump();
  t.Type("s");
  ASSERT_TRUE(t.WaitFor([&] { return !t.AltScreen() && t.Contains("child: press Enter"); }))
      << t.Dump();
  t.Type("\r");  // the child reads its line in the terminal's normal mode
  ASSERT_TRUE(t.WaitFor([&] { return t.AltScreen() && t.RowText(1) == kTitle; })) << t.Dump();
  ASSERT_TRUE(t.WaitForRowText(9, "☺☻")) << t.Dump();
  ExpectProbeScreen(t);
  CompareOptions aboveTheKeys;
  // The keys row now lists F2, which ProbeScreen does not contain, so the comparison stops just
  // above it.
  aboveTheKeys.lastRow = kProbeKeysRow - 1;
  EXPECT_EQ(CompareScreen(t, ProbeScreen(true), aboveTheKeys), "");
  t.Press(Key::kF3);  // keys are decoded again
  ASSERT_TRUE(t.WaitForRowText(20, "Keys: F2 F3")) << t.Dump();
}

TEST(ConsoleRenderer, EightColourTerminalShowsBrightColoursAsBold) {
  LaunchOptions o = Probe("keep");
  o.term = "xterm";  // 8 colours, 64 pairs
  PtyScreen t(o);
  StartProbe(t);
  ExpectProbeScreen(t);  // pcFg() counts bold as bright
  EXPECT_EQ(CompareScreen(t, ProbeScreen(true)), "");
  // Colours 15 and 7 both come out as palette 7 here, and only bold tells column 16 from column 8.
  EXPECT_TRUE(t.Cell(11, 16).bold);
  EXPECT_EQ(t.Cell(11, 16).fg, 7);
  EXPECT_FALSE(t.Cell(11, 8).bold);
  t.Type("q");
  ExpectExitedWith(t, 0);
  ExpectProbeScreen(t);  // and so does the printed last screen
}

TEST(ConsoleRenderer, MonochromeTerminalShowsBrightAsBoldAndColouredBackgroundsReversed) {
  LaunchOptions o = Probe("keep");
  o.term = "xterm-mono";
  PtyScreen t(o);
  StartProbe(t);
  CompareOptions glyphsOnly;
  // Without colours the cells cannot match ProbeScreen's attributes, so only glyphs are compared
  // and the attributes are checked one by one below.
  glyphsOnly.colours = false;
  EXPECT_EQ(CompareScreen(t, ProbeScreen(true), glyphsOnly), "");
  const ScreenCell title = t.Cell(1, 1);
  // The title is 14 on 1: the bright foreground gives bold and the coloured background gives
  // reverse. Column 8, 7 on 0, needs neither.
  EXPECT_TRUE(title.bold);
  EXPECT_TRUE(title.reverse);
  EXPECT_TRUE(t.Cell(11, 1).reverse);  // black on light grey
  EXPECT_FALSE(t.Cell(11, 8).bold);
  EXPECT_FALSE(t.Cell(11, 8).reverse);
  EXPECT_TRUE(t.Cell(11, 16).bold);
  EXPECT_EQ(t.Cell(11, 8).fg, -1);  // (xterm-mono's terminfo has no blink to check)
}

TEST(ConsoleRenderer, HeadlessShowsNothing) {
  PtyScreen t(Probe("headless"));
  ExpectExitedWith(t, 0);
  // Output holds the raw bytes, so even an escape sequence that leaves the screen blank would fail
  // this.
  EXPECT_EQ(t.Output(), "");
}

TEST(ConsoleRenderer, TerminalThatCannotDrawRunsHeadlessWithAWarning) {
  const struct {
    const char* term;
    const char* warning;
  } cases[] = {
      {"quorven-no-such-terminal", "unknown terminal type quorven-no-such-terminal"},
      {"dumb", "terminal type dumb cannot move the cursor"},
  };
  for (const auto& c : cases) {
    LaunchOptions o = Probe("keep");
    o.term = c.term;
    PtyScreen t(o);
    // No q is typed: in "keep" mode the probe otherwise runs until that key, but without a usable
    // screen it must end by itself, and with code 0.
    ExpectExitedWith(t, 0);
    EXPECT_TRUE(t.Contains(c.warning)) << t.Dump();
    EXPECT_FALSE(t.AltScreen()) << c.term;
  }
}

}  // namespace
}  // namespace quorven::e2e
