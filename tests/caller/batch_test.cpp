// Handing callers to batch files: what the shell is asked to run, the counters, the
// door, the local logon, a failing batch file and the quit after a call.
#include <gtest/gtest.h>

#include "tests/caller/caller_rig.h"

namespace quorven::caller_test {
namespace {

using Words = std::vector<std::string>;

// The count is the total since the rig was made, not the runs since the last call, so waiting for
// a second program takes 2.
bool RunsWithin(CallerRig& s, size_t count, double seconds = 10) {
  return s.RunUntil([&] { return s.children.requests.size() >= count; }, seconds);
}

TEST(BbsLaunch, CallerIsHandedToTheBoardOnTheLineWithSeparateWords) {
  CallerRig s;
  s.WriteFile("BAT\\bbs1.bat", "exit 0\n");  // found whatever its case
  // The caller drops while the board is still running. One who was still connected when it
  // returned would get a new session, and the wait for idle below would not see the call end.
  s.children.onRun = [&](const host::ChildRequest&) {
    s.modem.CallerHangsUp();
    return 0;
  };
  s.line.callerAddress = "192.0.2.7:40100";
  s.line.callerCharset = "utf8";
  ASSERT_TRUE(s.Boot());
  ASSERT_TRUE(s.CallAndReachMenu());
  s.modem.CallerSends("1");
  ASSERT_TRUE(RunsWithin(s, 1));
  const auto& r = s.children.requests[0];
  // The script path carries the lower-case name found on disk, although the header checked below
  // names the file as BAT\BBS1.BAT.
  EXPECT_EQ(r.argv, (Words{"/bin/sh", s.ScriptPath("BAT/bbs1.bat"), "1", "2400"}));
  EXPECT_EQ(r.env, (std::vector<std::pair<std::string, std::string>>{
                       {"QUORVEN_NODE", "1"},
                       {"QUORVEN_BAUD", "2400"},
                       {"QUORVEN_LINE", "/dev/fake-line"},
                       {"QUORVEN_CALLER_ADDRESS", "192.0.2.7:40100"},
                       {"QUORVEN_ANSI", "1"},
                       {"QUORVEN_CHARSET", "utf8"}}));
  EXPECT_EQ(r.terminalPath, s.line.childTerminalPath);
  EXPECT_EQ(r.workingDirectory, s.home.string());
  // What the board writes to standard error is the sysop's, not the caller's.
  EXPECT_EQ(r.errorLog, (s.home / "LOGS" / "CHILD.LOG").string());
  EXPECT_EQ(r.errorLogHeader.substr(0, 11), "12-22-2026 ");
  // The date and its space fill the first 11 characters and the time of day the next 8, so the
  // text from 19 on can be compared exactly without depending on the clock.
  EXPECT_EQ(r.errorLogHeader.substr(19), " BAT\\BBS1.BAT 1 2400\r\n");
  EXPECT_EQ(s.line.childSessions, 1);
  // A board on the caller's line leaves the sysop's screen running; the local logon is the case
  // that suspends it.
  EXPECT_EQ(s.console.suspends, 0);
  EXPECT_NE(s.PlainReceived().find("Loading...Test BBS"), std::string::npos);
  ASSERT_TRUE(s.BackToIdle());
  // The lines are the date, then the launches of the first board and of the second. A launch of
  // board 2 gives 0 and 1 instead.
  EXPECT_EQ(s.ReadFile("DATA\\QUORVEN.DAT"), "12-22-2026\r\n1\r\n0\r\n");
}

// The board learns what the front end's detection found.
TEST(BbsLaunch, ACallerWithoutAnsiIsToldToTheBoardAsSuch) {
  CallerRig s;
  s.modem.ansiTerminal = false;
  ASSERT_TRUE(s.Boot());
  ASSERT_TRUE(s.CallAndReachMenu());
  s.modem.CallerSends("1");
  ASSERT_TRUE(RunsWithin(s, 1));
  const auto& env = s.children.requests[0].env;
  auto value = [&](const std::string& name) {
    for (const auto& [key, v] : env) {
      if (key == name) return v;
    }
    // A missing variable gets a text of its own, so a failure tells it apart from one that is set
    // but empty.
    return std::string("(unset)");
  };
  EXPECT_EQ(value("QUORVEN_ANSI"), "0");
  EXPECT_EQ(value("QUORVEN_CHARSET"), "cp437");
}

TEST(BbsLaunch, OnlyTheDigitsOfTheConnectSpeedReachTheBatchFile) {
  struct Case {
    long speed;
    const char* suffix;
    // The suffix after the digits is dropped in the first two rows. The last row is not a plain
    // cut: a connect at 1200 with no suffix is expected to reach the batch file as 38400.
    const char* expected;
  } cases[] = {{9600, "/ARQ", "9600"}, {14400, "/V42BIS", "14400"}, {1200, "", "38400"}};
  for (const auto& c : cases) {
    CallerRig s;
    s.modem.connectSpeed = c.speed;
    s.modem.connectSuffix = c.suffix;
    ASSERT_TRUE(s.Boot());
    ASSERT_TRUE(s.CallAndReachMenu());
    s.modem.CallerSends("1");
    ASSERT_TRUE(RunsWithin(s, 1));
    EXPECT_EQ(s.Args(0), (Words{"1", c.expected})) << c.speed << c.suffix;
  }
}

TEST(BbsLaunch, NodeTwoAtTwentyFourHundredRunsTheSecondBoardAndCountsIt) {
  CallerRig s;
  s.WriteConfig({}, "NODE2.CFG");
  s.children.onRun = [&](const host::ChildRequest&) {
    s.modem.CallerHangsUp();
    return 0;
  };
  ASSERT_TRUE(s.Boot("2"));
  ASSERT_TRUE(s.CallAndReachMenu());
  s.modem.CallerSends("2\r");
  ASSERT_TRUE(RunsWithin(s, 1));
  EXPECT_EQ(s.children.requests[0].argv,
            (Words{"/bin/sh", s.ScriptPath("BAT/BBS2.BAT"), "2", "2400"}));
  EXPECT_EQ(s.children.requests[0].env[0],
            (std::pair<std::string, std::string>{"QUORVEN_NODE", "2"}));
  ASSERT_TRUE(s.BackToIdle());
  EXPECT_EQ(s.ReadFile("DATA\\QUORVEN.DAT"), "12-22-2026\r\n0\r\n1\r\n");
}

TEST(BbsLaunch, CallerStillOnlineAfterTheBoardGetsANewSession) {
  CallerRig s;
  ASSERT_TRUE(s.Boot());
  ASSERT_TRUE(s.CallAndReachMenu());
  s.modem.CallerSends("1");
  ASSERT_TRUE(RunsWithin(s, 1));
  // What the caller has received so far is discarded, so the wait below can only match a menu sent
  // after the board returned, not the first one.
  s.modem.TakeCallerReceived();
  ASSERT_TRUE(s.RunUntilCallerReceived("Available options are:", 20));
  s.modem.CallerSends("2");
  ASSERT_TRUE(RunsWithin(s, 2));
  EXPECT_EQ(s.Script(1), s.ScriptPath("BAT/BBS2.BAT"));
}

TEST(BbsLaunch, FailingOrMissingBatchFileReturnsTheNodeToIdle) {
  // 127 is the shell's status for a command it cannot find. Whatever the status, the node has to
  // go idle and then take another call through to the menu.
  for (const int status : {127, 1, -1}) {
    CallerRig s;
    s.children.onRun = [&](const host::ChildRequest&) {
      s.modem.CallerHangsUp();
      return status;
    };
    ASSERT_TRUE(s.Boot());
    ASSERT_TRUE(s.CallAndReachMenu());
    s.modem.CallerSends("1");
    ASSERT_TRUE(RunsWithin(s, 1));
    ASSERT_TRUE(s.BackToIdle()) << status;
    s.children.onRun = nullptr;
    s.modem.TakeCallerReceived();
    EXPECT_TRUE(s.CallAndReachMenu()) << status;
  }
}

TEST(BbsLaunch, QuitAfterCallEndsTheProgramWhenTheBoardReturns) {
  CallerRig s;
  s.children.onRun = [&](const host::ChildRequest&) {
    s.modem.CallerHangsUp();
    return 0;
  };
  ASSERT_TRUE(s.Boot());
  // The key is pressed while the node is idle, yet it does not end the program there: the next
  // call is still answered and its board run, and only then does the node exit with 255.
  s.PressAlt('Q');
  s.RunFor(1);
  ASSERT_TRUE(s.CallAndReachMenu());
  s.modem.CallerSends("1");
  EXPECT_EQ(s.RunUntilExit(60), 255);
  EXPECT_EQ(s.children.requests.size(), 1u);
  // While the node runs, this area begins with QUORVEN; after the exit its first nine bytes hold
  // this text instead.
  EXPECT_EQ(std::string(s.marker.area.begin(), s.marker.area.begin() + 9), "Hi there!");
}

TEST(Door, DoorKeepsTheConnectSpeedForALaterChoice) {
  CallerRig s;
  s.WriteFile("BAT\\DOOR.BAT", "exit 0\n");
  ASSERT_TRUE(s.Boot());
  ASSERT_TRUE(s.CallAndReachMenu());
  s.modem.TakeCallerReceived();
  s.modem.CallerSends("D");
  ASSERT_TRUE(RunsWithin(s, 1));
  EXPECT_EQ(s.children.requests[0].argv,
            (Words{"/bin/sh", s.ScriptPath("BAT/DOOR.BAT"), "1", "2400"}));
  EXPECT_NE(s.PlainReceived().find("Loading...Door"), std::string::npos);
  // Nothing hangs up during the door, so the same call goes on at the menu. The choice that
  // follows must still pass 2400, though no new connect has reported a speed.
  ASSERT_TRUE(s.RunUntilCallerReceived(kPrompt));
  s.modem.CallerSends("1");
  ASSERT_TRUE(RunsWithin(s, 2));
  EXPECT_EQ(s.Args(1), (Words{"1", "2400"}));
}

// The door's time is not menu time: back in the menu the caller has UserTimeout
// seconds again, however long the door took.
TEST(Door, DoorLongerThanTheTimeOutReturnsToTheMenuAndTheTimeOutStartsAgain) {
  CallerRig s;
  // Entry 8 is the UserTimeout, here 60 seconds.
  s.WriteConfig({{8, "60"}});
  s.WriteFile("BAT\\DOOR.BAT", "exit 0\n");
  s.children.onRun = [&](const host::ChildRequest&) {
    // The clock jumps 200 seconds while the door runs, well past the 60 allowed. If door time
    // counted, the time-out would be due as soon as the menu came back.
    s.clock.Advance(200'000);
    return 0;
  };
  ASSERT_TRUE(s.Boot());
  ASSERT_TRUE(s.CallAndReachMenu());
  s.modem.TakeCallerReceived();
  s.modem.CallerSends("D");
  ASSERT_TRUE(RunsWithin(s, 1));
  ASSERT_TRUE(s.RunUntilCallerReceived(kPrompt));
  const std::int64_t back = s.clock.NowMs();
  EXPECT_FALSE(s.Received("You have timed out..."));
  // At 55 seconds the caller must still be connected; the message may then come only between 59
  // and 61 seconds after the prompt, which leaves a second either way for the steps of the clock.
  s.RunFor(55);
  EXPECT_FALSE(s.Received("You have timed out..."));
  EXPECT_TRUE(s.modem.connected());
  ASSERT_TRUE(s.RunUntilCallerReceived("You have timed out...", 10));
  EXPECT_GE(s.clock.NowMs() - back, 59'000);
  EXPECT_LE(s.clock.NowMs() - back, 61'000);
}

TEST(Door, MissingDoorShowsItsNameAndStaysInTheMenu) {
  CallerRig s;
  ASSERT_TRUE(s.Boot());
  ASSERT_TRUE(s.CallAndReachMenu());
  s.modem.TakeCallerReceived();
  s.modem.CallerSends("D");
  s.RunFor(2);
  EXPECT_NE(s.PlainReceived().find("Loading...Door"), std::string::npos);
  EXPECT_TRUE(s.children.requests.empty());
  // The failed door must not have used up the session: the same caller can still start a board.
  s.modem.CallerSends("1");
  EXPECT_TRUE(RunsWithin(s, 1));
}

// Each row gives one key or one mouse button value and the script it should start. Rows with no
// script must close the logon without running anything, as "3" and button value 4 do.
TEST(LocalLogon, KeyOrMouseButtonRunsABoardAtSpeedZeroOnTheLocalTerminal) {
  struct Case {
    const char* key;  // nullptr: the mouse
    int buttons;
    const char* script;  // nullptr: no board
  } cases[] = {{"1", 0, "BAT/BBS1.BAT"},     {"f", 0, "BAT/BBS1.BAT"},
               {"2", 0, "BAT/BBS2.BAT"},     {"Q", 0, nullptr},
               {"\x1b", 0, nullptr},         {"3", 0, nullptr},
               {nullptr, 1, "BAT/BBS1.BAT"}, {nullptr, 2, "BAT/BBS2.BAT"},
               {nullptr, 4, nullptr}};
  for (const auto& c : cases) {
    CallerRig s;
    s.console.mousePresent = true;
    ASSERT_TRUE(s.Boot());
    s.Type(" ");
    ASSERT_TRUE(s.RunUntilScreenShows("Local Logon", 5));
    EXPECT_EQ(s.modem.commands.back(), "ATH1");  // callers get a busy line
    EXPECT_TRUE(s.ScreenShows(" 1) Test BBS"));
    EXPECT_TRUE(s.ScreenShows(" 2) Second Board"));
    if (c.key != nullptr) {
      s.Type(c.key);
    } else {
      s.console.mouse.buttons = c.buttons;
    }
    // The wait ends on either outcome, a program started or the logon closed. Its own result is
    // ignored because the request count checked next tells which one happened.
    s.RunUntil([&] { return !s.children.requests.empty() || !s.ScreenShows("Local Logon"); }, 3);
    // The button is let go before the node carries on, so that it does not still read as pressed
    // on the idle screen.
    s.console.mouse.buttons = 0;
    ASSERT_EQ(s.children.requests.size(), c.script ? 1u : 0u)
        << (c.key ? c.key : "mouse") << c.buttons;
    if (c.script != nullptr) {
      const auto& r = s.children.requests[0];
      EXPECT_EQ(r.argv, (Words{"/bin/sh", s.ScriptPath(c.script), "1", "0"}));
      // The console lends no terminal in this test, so the path stays empty; one that it did lend
      // would appear here.
      EXPECT_EQ(r.terminalPath, "");
      EXPECT_EQ(r.errorLog, "") << "the sysop at the console sees the errors";
      EXPECT_EQ(s.console.suspends, 1);
      EXPECT_EQ(s.console.resumes, 1);
      EXPECT_EQ(s.line.childSessions, 0);
    }
    EXPECT_TRUE(s.RunUntil(
        [&] { return s.ScreenShows("Modem Activity:") && !s.ScreenShows("Local Logon"); }, 5));
  }
}

TEST(LocalLogon, UnansweredLogonTimesOutBackToIdle) {
  CallerRig s;
  s.WriteConfig({{8, "30"}});
  ASSERT_TRUE(s.Boot());
  s.Type(" ");
  ASSERT_TRUE(s.RunUntilScreenShows("Local Logon", 5));
  // With a limit of 30 seconds the logon must still be open after 25 and be gone within the 10
  // that follow. Nobody chose a board, so no program may have been started.
  s.RunFor(25);
  EXPECT_TRUE(s.ScreenShows("Local Logon"));
  EXPECT_TRUE(s.RunUntil([&] { return !s.ScreenShows("Local Logon"); }, 10));
  EXPECT_TRUE(s.ScreenShows("Modem Activity:"));
  EXPECT_TRUE(s.children.requests.empty());
}

}  // namespace
}  // namespace quorven::caller_test
