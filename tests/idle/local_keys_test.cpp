// The sysop's keys: which keys are traps, the plain keys of the idle screen and when
// they count, the switches the function and Alt keys flip, and the Alt-key help screen.
#include "frontend/line/local_keys.h"

#include <gtest/gtest.h>

#include "frontend/line/wait_loop.h"
#include "tests/idle/idle_fixture.h"

namespace quorven::idle_test {
namespace {

using frontend::LocalKeys;
using host::KeyEvent;
using sim::Sim;
namespace trap = frontend::trap;

// The scan code and the Alt flag choose the trap together, and 0 means the key is no trap. Scan
// 0x3B gives kF1 but gives 0 with Alt, while Alt-C is a trap and its scan 0x2E without Alt is not.
// The function keys run on from 0x3B, so F8 is 0x42 and F9, at 0x43, is the first code past the
// last trap.
TEST(LocalKeys, ClassifyFindsTheTrapKeys) {
  struct Case {
    const char* name;
    KeyEvent key;
    int trap;
  } cases[] = {
      {"F1", KeyEvent::Extended(0x3B), trap::kF1},
      {"F7", KeyEvent::Extended(0x41), trap::kF7},
      {"F8", KeyEvent::Extended(0x42), trap::kF8},
      {"F9", KeyEvent::Extended(0x43), 0},
      {"Alt-F1", KeyEvent::Extended(0x3B, true), 0},
      {"Scroll Lock", KeyEvent::Extended(host::scan::kScrollLock), trap::kScrollLock},
      {"Alt-Scroll Lock", KeyEvent::Extended(host::scan::kScrollLock, true), 0},
      {"Alt-C", KeyEvent::Alt('C'), trap::kAltC},
      {"Alt-H", KeyEvent::Alt('H'), trap::kAltH},
      {"Alt-X", KeyEvent::Alt('X'), trap::kAltX},
      {"Alt-Z", KeyEvent::Alt('Z'), trap::kAltZ},
      {"Alt-D", KeyEvent::Alt('D'), trap::kAltD},
      {"Alt-Q", KeyEvent::Alt('Q'), trap::kAltQ},
      {"Alt-O", KeyEvent::Alt('O'), trap::kAltO},
      {"Alt-A", KeyEvent::Alt('A'), 0},
      {"scan of C without Alt", KeyEvent::Extended(0x2E), 0},
      {"letter c", KeyEvent::Char('c'), 0},
      {"Up", KeyEvent::Extended(host::scan::kUp), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(LocalKeys::Classify(c.key), c.trap) << c.name;
}

// The keys are typed as soon as the idle screen is up, and here lower case acts like upper case,
// unlike a key read by the loop itself (further down).
TEST(LocalKeys, PlainKeysWithAnObservableAction) {
  struct Case {
    const char* keys;
    const char* command;  // the modem command the key leads to
    int times;
  } cases[] = {{"A", "ATA", 1}, {"a", "ATA", 1},  {"I", "ATZ", 2},  {"i", "ATZ", 2},
               {"R", "ATZ", 2}, {"H", "ATH0", 1}, {"G", "ATH0", 1}, {"O", "ATH1", 1},
               {"x", "ATZ", 1}, {"1", "ATZ", 1},  {"\r", "ATZ", 1}};
  for (const auto& c : cases) {
    // A fresh simulation for each key keeps one key's commands out of the next one's count.
    Sim s;
    ASSERT_TRUE(StartIdle(s)) << c.keys;
    s.Type(c.keys);
    s.RunFor(4);
    EXPECT_EQ(CommandCount(s, c.command), c.times) << c.keys;
  }
}

// Both keys are typed at once, so A is already waiting when H is handled. The ATA at the end shows
// that hanging up does not throw away waiting keys.
TEST(LocalKeys, HangUpShowsItsNoticeAndKeepsTheNextKeyForTheNextStep) {
  Sim s;
  ASSERT_TRUE(StartIdle(s));
  s.Type("HA");
  ASSERT_TRUE(s.RunUntilScreenShows("Hanging up...", 2));
  // The hang-up command goes with an extra line end.
  EXPECT_NE(s.line.sent.find("ATH0\r\n\r\n\r"), std::string::npos);
  EXPECT_TRUE(s.RunUntil([&] { return CommandCount(s, "ATA") == 1; }, 5));
}

TEST(LocalKeys, QuitLeavesThroughTheExit) {
  for (const char* key : {"Q", "q"}) {
    Sim s;
    ASSERT_TRUE(StartIdle(s)) << key;
    s.Type(key);
    EXPECT_EQ(s.RunUntilExit(10), 255) << key;
  }
}

// Sets up a node that has just re-initialised the modem at the start of a pass, so the
// next key is read by the loop itself (as typed), not by a PollOnce.
void StopAtTheLoopsOwnKeyRead(Sim& s) {
  ASSERT_TRUE(StartIdle(s));
  // One below the limit, so the next idle pass reaches kReinitPasses and initialises the modem
  // without a key being typed.
  Running(s).st.idle.idlePasses = frontend::WaitLoop::kReinitPasses - 1;
  const int inits = CommandCount(s, "ATZ");
  // The wait ends as soon as the new ATZ is seen. The caller has to type its key right then, with
  // no run in between, or a PollOnce could read it first.
  ASSERT_TRUE(s.RunUntil([&] { return CommandCount(s, "ATZ") == inits + 1; }, 10));
}

TEST(LocalKeys, LowerCaseKeyReadByTheLoopIsIgnoredButCapitalActs) {
  struct Case {
    const char* key;
    int answers;
  } cases[] = {{"a", 0}, {"A", 1}};
  for (const auto& c : cases) {
    Sim s;
    StopAtTheLoopsOwnKeyRead(s);
    s.Type(c.key);
    s.RunFor(4);
    EXPECT_EQ(CommandCount(s, "ATA"), c.answers) << c.key;
  }
}

// With one board still on, the mode is 0 (Intercept); when the last one goes off it becomes 1
// (BBSDown). Under /2 the first F1 turns off BBS #1, the last board on, and gives mode 1; a second
// F1 turns it on again and gives mode 0.
TEST(LocalKeys, FunctionKeysFlipTheirSwitches) {
  struct Case {
    const char* cmd;
    std::vector<int> keys;
    bool bbs1;
    bool bbs2;
    int mode;
    frontend::LocalBusy localBusy;
  } cases[] = {
      {"", {1}, false, true, 0, frontend::LocalBusy::kHeld},
      {"/D", {1}, false, true, 0, frontend::LocalBusy::kHeld},  // BBS #2 still on: back to
                                                                // Intercept
      {"/2", {1}, false, false, 1, frontend::LocalBusy::kHeld},
      {"/2", {1, 1}, true, false, 0, frontend::LocalBusy::kHeld},
      {"", {1, 2}, false, false, 1, frontend::LocalBusy::kHeld},
      {"", {2, 7}, true, false, 0, frontend::LocalBusy::kOff},  // F7 clears LocalBusy
      {"", {8}, true, true, 0, frontend::LocalBusy::kOff},      // F8 has no handler
  };
  for (const auto& c : cases) {
    Sim s;
    ASSERT_TRUE(StartIdle(s, c.cmd)) << c.cmd;
    for (int k : c.keys) {
      s.PressF(k);
      // Time passes only while the simulation runs, so this lets the node handle one key before
      // the next is pressed.
      s.RunFor(0.5);
    }
    const auto& st = Running(s).st;
    EXPECT_EQ(st.switches.bbs1Enabled, c.bbs1) << c.cmd << " " << c.keys.size();
    EXPECT_EQ(st.switches.bbs2Enabled, c.bbs2) << c.cmd << " " << c.keys.size();
    EXPECT_EQ(st.switches.bbsDownMode, c.mode) << c.cmd << " " << c.keys.size();
    EXPECT_EQ(st.idle.localBusy, c.localBusy) << c.cmd << " " << c.keys.size();
  }
}

TEST(LocalKeys, LocalBusyAfterAFunctionKeyStopsTheClock) {
  Sim s(sim::SimOptions{.start = {2026, 12, 22, 10, 30, 50}});
  ASSERT_TRUE(s.RunUntil([&] { return s.TextAt(12, 66, 8) == "10:30 AM"; }, 30));
  s.PressF(4);
  s.RunFor(20);
  EXPECT_EQ(s.TextAt(12, 66, 8), "10:30 AM");
  s.PressF(7);
  EXPECT_TRUE(s.RunUntil([&] { return s.TextAt(12, 66, 8) == "10:31 AM"; }, 2));
}

// B flips the mode in all four cases. The boards change in one of them: leaving BBSDown with both
// off turns both on, as Intercept would otherwise have no board to serve.
TEST(LocalKeys, BKeySwitchesTheMode) {
  struct Case {
    const char* name;
    bool bbs1;
    bool bbs2;
    int mode;
    bool bbs1After;
    bool bbs2After;
    int modeAfter;
    const char* shown;
  } cases[] = {
      {"both on, Intercept", true, true, 0, true, true, 1, "BBSDown   "},
      {"both on, BBSDown", true, true, 1, true, true, 0, "Intercept "},
      {"both off, BBSDown", false, false, 1, true, true, 0, "Intercept "},
      {"both off, Intercept", false, false, 0, false, false, 1, "BBSDown   "},
  };
  for (const auto& c : cases) {
    Sim s;
    ASSERT_TRUE(StartIdle(s)) << c.name;
    // A reference into the running node's state: the case is set up through it without any key,
    // and the same reference shows the result after B.
    auto& sw = Running(s).st.switches;
    sw.bbs1Enabled = c.bbs1;
    sw.bbs2Enabled = c.bbs2;
    sw.bbsDownMode = c.mode;
    s.Type("B");
    s.RunFor(1);
    EXPECT_EQ(sw.bbs1Enabled, c.bbs1After) << c.name;
    EXPECT_EQ(sw.bbs2Enabled, c.bbs2After) << c.name;
    EXPECT_EQ(sw.bbsDownMode, c.modeAfter) << c.name;
    // Ten cells are compared, blanks included, so a leftover end of the longer word Intercept
    // behind BBSDown would fail.
    EXPECT_EQ(s.TextAt(12, 41, 10), c.shown) << c.name;
  }
}

// Both boards start off. By the table above, B brings them back from BBSDown and not from
// Intercept, so this also shows that the node started in BBSDown.
TEST(LocalKeys, BothBoardsBackOnRedrawTheWholeScreen) {
  Sim s;
  ASSERT_TRUE(StartIdle(s, "/1 /2"));
  ASSERT_EQ(s.TextAt(14, 11, 12), "Enable BBS1 ");
  s.Type("B");
  s.RunFor(1);
  EXPECT_EQ(s.TextAt(14, 11, 14), "Disable BBS #1");
  EXPECT_EQ(s.TextAt(15, 11, 14), "Disable BBS #2");
}

TEST(LocalKeys, AltQAndAltOToggle) {
  Sim s;
  ASSERT_TRUE(StartIdle(s));
  auto& sw = Running(s).st.switches;
  s.PressAlt('Q');
  s.RunFor(0.5);
  EXPECT_TRUE(sw.quitAfterCall);
  s.PressAlt('Q');
  s.RunFor(0.5);
  EXPECT_FALSE(sw.quitAfterCall);
  s.PressAlt('O');
  s.RunFor(0.5);
  EXPECT_TRUE(sw.offHookPending);
  // The next initialisation consumes it and takes the line off hook.
  s.Type("I");
  s.RunFor(2);
  EXPECT_FALSE(sw.offHookPending);
  EXPECT_EQ(CommandCount(s, "ATH1"), 1);
}

TEST(LocalKeys, AltXLeaves) {
  Sim s;
  ASSERT_TRUE(StartIdle(s));
  s.PressAlt('X');
  EXPECT_EQ(s.RunUntilExit(5), 255);
}

TEST(LocalKeys, F3RefreshesAtTheNextStepOfTheLoop) {
  Sim s;
  ASSERT_TRUE(StartIdle(s));
  const int inits = CommandCount(s, "ATZ");
  s.PressF(3);
  // The handler only sets the key R; the next PollOnce, one step of 0.05 s later,
  // redraws and initialises the modem (0.4 s to its command).
  const std::int64_t pressedMs = s.clock.NowMs();
  ASSERT_TRUE(s.RunUntil([&] { return CommandCount(s, "ATZ") == inits + 1; }, 1));
  // The limit is 50 ms for the step plus 400 ms to the command. A refresh that came one step later
  // would take 500 ms and fail.
  EXPECT_LE(s.clock.NowMs() - pressedMs, 450);
}

TEST(LocalKeys, AltZShowsTheHelpScreen) {
  Sim s;
  ASSERT_TRUE(StartIdle(s));
  s.PressAlt('Z');
  ASSERT_TRUE(s.RunUntilScreenShows("<ALT>-Key Usage:", 2));
  EXPECT_TRUE(sim::MatchesGolden(s.screen, "alt_help", "Alt-key help screen"));
  EXPECT_TRUE(Running(s).st.idle.altHelpShown);
}

TEST(LocalKeys, HelpScreenWaitsForReturnAndHoldsItsAltKeysOff) {
  Sim s;
  ASSERT_TRUE(StartIdle(s));
  s.PressAlt('Z');
  ASSERT_TRUE(s.RunUntilScreenShows("<ALT>-Key Usage:", 2));
  // Taken before any key is pressed, so the comparison below catches anything the keys draw on the
  // help screen.
  const sim::Snapshot help = sim::Snapshot::Of(s.screen);
  const int inits = CommandCount(s, "ATZ");
  // Other keys are read and the wait goes on; Alt-X and Alt-Z are off; F3 only sets
  // the key for later, it does not redraw inside this screen.
  s.Type("xA ");
  s.PressAlt('X');
  s.PressAlt('Z');
  s.PressF(3);
  // On the idle screen these keys would have answered, left the program or initialised the modem.
  // Three seconds is ample for any of that to show in the checks below.
  s.RunFor(3);
  EXPECT_FALSE(s.ended());
  EXPECT_TRUE(sim::SameScreen(sim::Snapshot::Of(s.screen), help));
  EXPECT_EQ(CommandCount(s, "ATZ"), inits);
  EXPECT_EQ(CommandCount(s, "ATA"), 0);
  s.Type("\r");
  ASSERT_TRUE(s.RunUntilScreenShows("Modem Activity:", 2));
  EXPECT_FALSE(Running(s).st.idle.altHelpShown);
  // Back on the idle screen the Alt keys work again.
  s.PressAlt('X');
  EXPECT_EQ(s.RunUntilExit(5), 255);
}

TEST(LocalKeys, AltZDuringACallDoesNothing) {
  Sim s;
  ASSERT_TRUE(StartIdle(s));
  s.modem.Ring();
  ASSERT_TRUE(s.RunUntil([&] { return s.modem.connected(); }, 30));
  // Lets the node get on with the call after the connection, so that Alt-Z arrives in the middle
  // of it.
  s.RunFor(2);
  s.PressAlt('Z');
  s.RunFor(2);
  EXPECT_FALSE(s.ScreenShows("<ALT>-Key Usage:"));
  EXPECT_FALSE(Running(s).st.idle.altHelpShown);
}

TEST(LocalKeys, MouseGoesThroughTheConsole) {
  Sim s;
  // The node is used directly, without its idle loop, since the mouse calls just pass on what the
  // console reports.
  frontend::Node& node = s.DirectNode();
  EXPECT_FALSE(node.localKeys().MousePresent());
  s.console.mousePresent = true;
  // Buttons, column and row, all different, so that two of them exchanged on the way would be
  // noticed.
  s.console.mouse = host::MouseState{4, 17, 9};
  EXPECT_TRUE(node.localKeys().MousePresent());
  const host::MouseState m = node.localKeys().MouseGetState();
  EXPECT_EQ(m.buttons, 4);
  EXPECT_EQ(m.col, 17);
  EXPECT_EQ(m.row, 9);
}

}  // namespace
}  // namespace quorven::idle_test
