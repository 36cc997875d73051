// The sysop's exit, with and without a caller online, and the DOS shell.
#include <gtest/gtest.h>

#include "tests/caller/caller_rig.h"

namespace quorven::caller_test {
namespace {

// Key presses drive a simulated node to its exit or into a shell, and the tests check what is left
// behind. The exit tests look at the exit code, the screen, the last opening of the line and the
// connection. The shell tests read the recorded child requests and modem commands. PrintAt puts
// text on the screen before Boot, so that the first test can look for it again after the exit.
// Where a menu is expected a second time, the received text is taken beforehand, so an old prompt
// cannot match.
void PrintAt(host::ScreenBuffer& screen, int row, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) screen.Put(row, static_cast<int>(i) + 1, text[i], 0x07);
}

TEST(Exit, WithoutACallerTheScreenOfTheStartComesBackAndTheCodeIs255) {
  CallerRig s;
  PrintAt(s.screen, 3, "C:\\BBS>");
  s.screen.SetCursor(4, 8);
  ASSERT_TRUE(s.Boot());
  // The text must be gone while the node runs, or finding it in row 3 after the exit would prove
  // nothing.
  EXPECT_FALSE(s.ScreenShows("C:\\BBS>"));
  s.Type("Q");
  EXPECT_EQ(s.RunUntilExit(10), 255);
  EXPECT_EQ(s.Row(3), "C:\\BBS>");
  EXPECT_FALSE(s.ScreenShows("Modem Activity:"));
  EXPECT_EQ(s.screen.cursorRow(), 4);
  EXPECT_EQ(s.screen.cursorCol(), 8);
  EXPECT_EQ(std::string(s.marker.area.begin(), s.marker.area.begin() + 9), "Hi there!");
  EXPECT_TRUE(s.Exists("DATA\\QUORVEN.DAT"));
  EXPECT_TRUE(s.Exists("DATA\\EVENT.DAT"));
}

TEST(Exit, WithACallerOnlineTheSysopChooses) {
  struct Case {
    // The first character answers the exit question, the second the line question where there is
    // one. Enter counts as N both times: "\r" stays, and "Y\r" leaves but keeps the caller. "X"
    // leaves without the second question and without keeping the caller.
    const char* answers;
    bool leaves;
    bool asksAboutTheLine;
    bool keepsTheCaller;
  } cases[] = {{"N", false, false, true}, {"\r", false, false, true}, {"Y\r", true, true, true},
               {"YN", true, true, true},  {"YY", true, true, false},  {"X", true, false, false}};
  for (const auto& c : cases) {
    CallerRig s;
    ASSERT_TRUE(s.Boot());
    ASSERT_TRUE(s.CallAndReachMenu());
    s.modem.TakeCallerReceived();
    const int closesBefore = s.line.closes;
    s.PressAlt('X');
    ASSERT_TRUE(s.RunUntilScreenShows("Carrier Detected, Exit? y/N", 3)) << c.answers;
    s.Type(std::string(1, c.answers[0]));
    if (c.asksAboutTheLine) {
      ASSERT_TRUE(s.RunUntilScreenShows("Hangup Line? N/y", 3)) << c.answers;
      s.Type(std::string(1, c.answers[1]));
    }
    // In the cases that stay, this wait is meant to run out, and its five seconds give the node
    // time to send the menu again.
    const auto code = s.RunUntilExit(5);
    EXPECT_EQ(code.has_value(), c.leaves) << c.answers;
    if (!c.leaves) {
      EXPECT_TRUE(s.Received(kPrompt)) << c.answers;
      EXPECT_TRUE(s.modem.connected())
          << testing::PrintToString(s.modem.commands) << s.ScreenText();
      continue;
    }
    EXPECT_EQ(code, 255) << c.answers;
    // Fails only when the question is on the screen in a case that should not ask it.
    EXPECT_FALSE(s.ScreenShows("Hangup Line? N/y") && !c.asksAboutTheLine);
    // A last open string that ends in ",DT" marks the caller as kept. The size check comes first
    // because the subtraction would wrap on a string shorter than three characters and substr
    // would throw.
    const std::string& lastOpen = s.line.opens.back();
    EXPECT_EQ(lastOpen.size() > 3 && lastOpen.substr(lastOpen.size() - 3) == ",DT",
              c.keepsTheCaller)
        << c.answers << " " << lastOpen;
    // Nothing hangs up before the process ends; DT decides what the port does then.
    EXPECT_TRUE(s.modem.connected()) << c.answers;
    EXPECT_EQ(s.line.closes, closesBefore) << c.answers;
  }
}

// The exit question waits only while there is something to ask and someone to answer:
// a caller who hangs up meanwhile lets the exit go on; a sysop who detached from a
// headless node cannot answer, so the caller keeps the line, as with N.
TEST(Exit, TheQuestionAboutTheCallerEndsWithTheCallOrWithNobodyToAnswer) {
  for (const bool callerLeaves : {true, false}) {
    SCOPED_TRACE(callerLeaves ? "caller hangs up" : "sysop detached");
    CallerRig s;
    ASSERT_TRUE(s.Boot());
    ASSERT_TRUE(s.CallAndReachMenu());
    s.modem.TakeCallerReceived();
    s.PressAlt('X');
    ASSERT_TRUE(s.RunUntilScreenShows("Carrier Detected, Exit? y/N", 3));
    if (callerLeaves) {
      s.modem.CallerHangsUp();
      EXPECT_EQ(s.RunUntilExit(10), 255);
    } else {
      // The flag changes only once the question is up, so a wait already under way has to notice
      // it.
      s.console.headless = true;
      EXPECT_TRUE(s.RunUntilCallerReceived(kPrompt, 10));
      EXPECT_FALSE(s.RunUntilExit(5).has_value());
      EXPECT_TRUE(s.modem.connected());
    }
  }
}

TEST(DosShell, SysopShellRunsOnTheLocalTerminalWithTheLineBusy) {
  CallerRig s;
  std::string titleDuringShell;
  std::uint8_t titleAttr = 0;
  // The callback runs in place of the shell, so it sees the screen as it is while the shell has
  // the terminal.
  s.children.onRun = [&](const host::ChildRequest&) {
    titleDuringShell = s.Row(1);
    // Column 80 lies well past the end of the title, so its attribute shows that the bar fills the
    // row.
    titleAttr = s.AttrAt(1, 80);
    return 0;
  };
  ASSERT_TRUE(s.Boot());
  s.Type("D");
  ASSERT_TRUE(s.RunUntil([&] { return !s.children.requests.empty(); }, 5));
  const auto& r = s.children.requests[0];
  EXPECT_EQ(r.argv, (std::vector<std::string>{"/bin/sh"}));
  // An empty path means the local terminal; a child run for a caller gets the path of the line's
  // terminal instead.
  EXPECT_EQ(r.terminalPath, "");
  EXPECT_EQ(r.workingDirectory, s.home.string());
  EXPECT_EQ(titleDuringShell, "Inter-Quorven  Dos Shell-Type EXIT to return");
  EXPECT_EQ(titleAttr, host::MakeAttr(14, 1));
  EXPECT_EQ(s.console.suspends, 1);
  EXPECT_EQ(s.console.resumes, 1);
  ASSERT_TRUE(s.RunUntilScreenShows("Modem Activity:", 5));
  const auto& cmds = s.modem.commands;
  const auto offHook = std::find(cmds.begin(), cmds.end(), "ATH1");
  ASSERT_NE(offHook, cmds.end());
  // The search starts at ATH1, so an ATH0 sent earlier, before the shell, does not count as
  // putting the line back on hook.
  EXPECT_NE(std::find(offHook, cmds.end(), "ATH0"), cmds.end());
  EXPECT_TRUE(s.CallAndReachMenu());
}

TEST(DosShell, ShellDuringACallTellsTheCallerAndShowsTheMenuAfterwards) {
  CallerRig s;
  ASSERT_TRUE(s.Boot());
  ASSERT_TRUE(s.CallAndReachMenu());
  s.modem.TakeCallerReceived();
  const size_t commandsBefore = s.modem.commands.size();
  s.PressAlt('D');
  ASSERT_TRUE(s.RunUntil([&] { return !s.children.requests.empty(); }, 5));
  EXPECT_TRUE(s.Received("Sysop has shelled to dos, please standbye..."));
  EXPECT_EQ(s.modem.commands.size(), commandsBefore);  // no off-hook command on line
  EXPECT_TRUE(s.RunUntilCallerReceived(kPrompt, 5));
  EXPECT_TRUE(s.modem.connected());
  // The caller's next choice must start a second child, which shows that the menu takes input
  // again and was not merely redrawn.
  s.modem.CallerSends("1");
  EXPECT_TRUE(s.RunUntil([&] { return s.children.requests.size() == 2; }, 5)) << s.ScreenText();
}

TEST(DosShell, ShellDuringTheLocalLogonBringsTheLogonBoxBack) {
  CallerRig s;
  ASSERT_TRUE(s.Boot());
  s.Type(" ");
  ASSERT_TRUE(s.RunUntilScreenShows("Local Logon", 5));
  s.PressAlt('D');
  ASSERT_TRUE(s.RunUntil([&] { return !s.children.requests.empty(); }, 5));
  EXPECT_EQ(s.children.requests[0].argv, (std::vector<std::string>{"/bin/sh"}));
  ASSERT_TRUE(s.RunUntilScreenShows("Local Logon", 5));
  s.Type("2");
  ASSERT_TRUE(s.RunUntil([&] { return s.children.requests.size() == 2; }, 5));
  // Request 0 was the shell, so the board chosen in the logon box is request 1.
  EXPECT_EQ(s.Script(1), s.ScriptPath("BAT/BBS2.BAT"));
}

}  // namespace
}  // namespace quorven::caller_test
