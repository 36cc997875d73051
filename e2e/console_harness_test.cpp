// The pseudo-terminal harness itself, checked with small shell commands: what it shows,
// what it types, waits, exit status, answered queries and the guard against long
// control sequences.
#include <gtest/gtest.h>

#include "e2e/support/csi_guard.h"
#include "e2e/support/pty_screen.h"

namespace quorven::e2e {
namespace {

// Hands the script to /bin/sh as the single argument of -c, so pipes and quoting work inside it.
// The tests start it in a PtyScreen, wait for the expected text or for the exit, and only then
// check cells, cursor or status, since the child runs at its own pace.
LaunchOptions Shell(const std::string& script) {
  LaunchOptions o;
  o.argv = {"/bin/sh", "-c", script};
  return o;
}

// Runs a shell script that reads raw bytes from the terminal and prints them visibly.
LaunchOptions RawEcho(int count) {
  // "ready" is printed after the switch to raw mode, so a caller that waits for it knows its bytes
  // will be neither echoed nor translated. dd then blocks until it has exactly count bytes, and
  // "done" follows only after that.
  return Shell("stty raw -echo; echo ready; dd bs=1 count=" + std::to_string(count) +
               " 2>/dev/null | cat -v; echo; echo done");
}

TEST(PtyScreen, ShowsTextAndColours) {
  PtyScreen t(Shell("printf '\\033[1;31mHi\\033[0m \\033[44;33mB\\033[0m\\n'; sleep 5"));
  ASSERT_TRUE(t.WaitForRowText(1, "Hi B")) << t.Dump();
  const ScreenCell h = t.Cell(1, 1);
  EXPECT_EQ(h.text, "H");
  EXPECT_EQ(h.fg, 1);
  EXPECT_TRUE(h.bold);
  // SGR 31 is palette colour 1, bold makes it 9, and the PC numbers bright red 4 + 8 = 12.
  EXPECT_EQ(h.pcFg(), 12);  // bright red as the PC numbers it
  const ScreenCell b = t.Cell(1, 4);
  EXPECT_EQ(b.bg, 4);
  EXPECT_EQ(b.pcBg(), 1);
  EXPECT_EQ(b.pcFg(), 6);
  // The space is printed after the reset and before the next colours, so it has the default
  // background, shown as -1.
  EXPECT_EQ(t.Cell(1, 3).bg, -1);
  EXPECT_EQ(t.CursorRow(), 2);
  EXPECT_EQ(t.CursorCol(), 1);
}

TEST(PtyScreen, PaletteAndPcColoursMapBothWays) {
  // Indexed by PC colour. Red and blue swap their bits while green and brightness stay: PC 11
  // (1011) becomes palette 14 (1110).
  const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int pc = 0; pc < 16; ++pc) {
    EXPECT_EQ(PcToPalette(pc), expected[pc]) << pc;
    EXPECT_EQ(PaletteToPc(PcToPalette(pc)), pc) << pc;
  }
  EXPECT_EQ(PaletteToPc(16), -1);
  EXPECT_EQ(PaletteToPc(-1), -1);
}

TEST(PtyScreen, TypesAndReportsTheExitStatus) {
  PtyScreen t(Shell("read line; echo \"got:$line\"; exit 3"));
  // The terminal is in its normal mode here and turns the carriage return into the newline that
  // read waits for.
  t.Type("abc\r");
  ASSERT_TRUE(t.WaitForText("got:abc")) << t.Dump();
  const auto status = t.WaitExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 3);
  EXPECT_EQ(status->signal, 0);
}

TEST(PtyScreen, GivesEnvironmentAndWorkingDirectory) {
  // ${HOME-unset} gives "unset" only when HOME is absent; an empty HOME would print "[]", so
  // removing and emptying it are told apart.
  LaunchOptions o = Shell("echo \"[$QUORVEN_X] [$(pwd)] [$TERM] [${HOME-unset}]\"");
  o.env = {{"QUORVEN_X", "forty two"}};
  o.unsetEnv = {"HOME"};
  o.workingDirectory = "/tmp";
  o.term = "xterm";
  PtyScreen t(o);
  ASSERT_TRUE(t.WaitExit().has_value());
  EXPECT_TRUE(t.Contains("[forty two] [/tmp] [xterm] [unset]")) << t.Dump();
}

TEST(PtyScreen, KeysAreSentAsAnXtermSendsThem) {
  struct KeyCase {
    Key key;
    const char* shown;
  };
  const KeyCase cases[] = {
      {Key::kF1, "^[OP"}, {Key::kF5, "^[[15~"},      {Key::kF8, "^[[19~"},
      {Key::kUp, "^[[A"}, {Key::kPageDown, "^[[6~"}, {Key::kBackspace, "^?"},
  };
  for (const KeyCase& c : cases) {
    const std::string shown = c.shown;
    // Each shown form has one caret pair standing for one byte: "^[[15~" is six characters for
    // five bytes. A count too high would leave dd waiting and "done" would never come.
    PtyScreen t(RawEcho(static_cast<int>(shown.size()) - 1));  // "^X" shows one byte
    ASSERT_TRUE(t.WaitForText("ready")) << t.Dump();
    t.Press(c.key);
    ASSERT_TRUE(t.WaitForText("done")) << c.shown << "\n" << t.Dump();
    EXPECT_TRUE(t.Contains(c.shown)) << c.shown << "\n" << t.Dump();
  }
}

TEST(PtyScreen, AltLetterIsEscThenTheLetter) {
  PtyScreen t(RawEcho(2));
  ASSERT_TRUE(t.WaitForText("ready")) << t.Dump();
  t.PressAlt('x');
  ASSERT_TRUE(t.WaitForText("done")) << t.Dump();
  EXPECT_TRUE(t.Contains("^[x")) << t.Dump();
}

TEST(PtyScreen, AnswersTheCursorQueryOnlyWhenAsked) {
  // The reply ESC[3;5R is exactly the six bytes dd reads. Raw mode also stops newline translation
  // on output, hence the explicit \r\n before "end".
  const std::string script =
      "stty raw -echo; printf '\\033[3;5H\\033[6n'; dd bs=1 count=6 2>/dev/null | cat -v;"
      " printf '\\r\\nend'";
  {
    LaunchOptions o = Shell(script);
    o.answerQueries = true;
    PtyScreen t(o);
    ASSERT_TRUE(t.WaitForText("end")) << t.Dump();
    EXPECT_TRUE(t.Contains("^[[3;5R")) << t.Dump();
    EXPECT_EQ(t.CountInOutput("\x1b[6n"), 1);
  }
  {
    PtyScreen t(Shell(script));
    // With no reply dd stays blocked, so running into the short timeout is the expected result.
    EXPECT_FALSE(t.WaitForText("end", 300ms)) << t.Dump();
    t.SetAnswerQueries(true);
    // dd takes only six bytes in all, so a late answer to the earlier query would use them up and
    // this reply would not be shown.
    t.Send("\x1b[9;9R");  // a hand-made reply is sent as it is
    ASSERT_TRUE(t.WaitForText("^[[9;9R")) << t.Dump();
  }
}

TEST(PtyScreen, FollowsTheAlternateScreenAndCursorVisibility) {
  // The short sleep keeps the alternate screen up long enough to be seen; without it both switches
  // could arrive together and the first wait would miss it.
  PtyScreen t(
      Shell("printf 'main'; printf '\\033[?1049h\\033[?25lalt'; sleep 0.2;"
            " printf '\\033[?25h\\033[?1049l'; sleep 5"));
  ASSERT_TRUE(t.WaitFor([&] { return t.AltScreen(); })) << t.Dump();
  ASSERT_TRUE(t.WaitForRowText(1, "alt")) << t.Dump();
  EXPECT_FALSE(t.CursorVisible());
  ASSERT_TRUE(t.WaitFor([&] { return !t.AltScreen(); })) << t.Dump();
  EXPECT_TRUE(t.CursorVisible());
  EXPECT_EQ(t.RowText(1), "main");
}

TEST(PtyScreen, EndsAProgramThatIsStillRunning) {
  int pid = 0;
  {
    PtyScreen t(Shell("echo up; sleep 60"));
    ASSERT_TRUE(t.WaitForText("up"));
    pid = t.pid();
  }
  // Signal 0 only tests for existence, and a zombie still exists, so this needs the destructor to
  // have both ended the child and waited for it.
  EXPECT_NE(kill(pid, 0), 0);  // reaped: no such process any more
}

TEST(PtyScreen, ReportsAProgramThatCannotBeFound) {
  LaunchOptions o;
  o.argv = {"quorven-no-such-program"};
  EXPECT_THROW(PtyScreen t(o), std::runtime_error);
}

TEST(PtyScreen, KeepsTooLongSequencesFromTheEmulator) {
  std::string params;
  // Twenty times "1;" and the final 31 make 21 parameters, over the sixteen that CsiGuard passes.
  // The X therefore stays in the default colour, while the short sequence after it still turns the
  // Y red.
  for (int i = 0; i < 20; ++i) params += "1;";
  PtyScreen t(Shell("printf '\\033[" + params + "31mX\\033[1;31mY\\n'; sleep 5"));
  ASSERT_TRUE(t.WaitForRowText(1, "XY")) << t.Dump();
  EXPECT_EQ(t.droppedSequences(), 1);
  EXPECT_EQ(t.Cell(1, 1).fg, -1);
  EXPECT_EQ(t.Cell(1, 2).fg, 1);
}

TEST(CsiGuard, PassesSafeInputAndDropsWhatTheEmulatorCannotTake) {
  struct GuardCase {
    const char* name;
    std::string in;
    std::string out;
    int dropped;
  };
  const std::string sixteen = "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16m";
  const std::string seventeen = "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17m";
  const GuardCase cases[] = {
      {"plain text", "abc", "abc", 0},
      {"short sequences",
       "\x1b[1;31mA\x1b[H\x1b"
       "7",
       "\x1b[1;31mA\x1b[H\x1b"
       "7",
       0},
      {"sixteen parameters pass", sixteen + "x", sixteen + "x", 0},
      {"seventeen parameters dropped", seventeen + "x", "x", 1},
      {"sub-parameters count too", "\x1b[38:2:1:2:3:4:5:6:7:8:9:10:11:12:13:14:15:16mx", "x", 1},
      {"cut short by ESC", "\x1b[1;2\x1b[0mx", "\x1b[1;2\x1b[0mx", 0},
      {"endless sequence dropped", "\x1b[" + std::string(5000, '1') + "mx", "x", 1},
      {"two ESCs", "\x1b\x1b[Ax", "\x1b\x1b[Ax", 0},
  };
  for (const GuardCase& c : cases) {
    // Short inputs are split at every position. The endless one has 5004 bytes, so it moves in
    // steps of 125, which gives 41 splits.
    const size_t step = c.in.size() < 200 ? 1 : c.in.size() / 40;
    for (size_t split = 0; split <= c.in.size(); split += step) {
      CsiGuard g;
      std::string out;
      // The guard must carry an unfinished sequence from one call to the next and append to out,
      // so that a sequence cut by the split gives the same output and is counted once.
      g.Filter(c.in.substr(0, split), out);
      g.Filter(c.in.substr(split), out);
      EXPECT_EQ(out, c.out) << c.name << " split " << split;
      EXPECT_EQ(g.dropped(), c.dropped) << c.name;
    }
  }
}

}  // namespace
}  // namespace quorven::e2e
