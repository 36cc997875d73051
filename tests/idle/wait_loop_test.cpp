// The wait-for-call loop: answering a ring (also from the screen saver and the help
// screen), the screen saver and its lock, the day change, the periodic modem
// re-initialisation, the restart after DTR is lost, the off-hook state and key floods.
#include "frontend/line/wait_loop.h"

#include <gtest/gtest.h>

#include "tests/idle/idle_fixture.h"

namespace quorven::idle_test {
namespace {

using sim::Sim;
using sim::SimOptions;
using sim::Snapshot;

// Runs a whole node in simulated time and feeds it rings, keys, mouse buttons, a lost DTR or
// midnight, then looks at the screen, the commands the modem received and the node's state.
// RunUntil gives the node a limited time to reach a condition, and RunFor lets a key or a timer
// take effect before a check. Long waits are measured in passes of the activity bar, 78 steps of
// 0.05 s or 3.9 s each. Several tests change the node's state directly, which is possible only
// once the node exists.
constexpr double kPassSeconds = 78 * 0.05;  // the activity bar's steps

TEST(WaitLoop, RingIsAnsweredWithTheNotice) {
  for (const char* cmd : {"", "/S"}) {
    Sim s;
    ASSERT_TRUE(StartIdle(s, cmd)) << cmd;
    s.modem.Ring();
    EXPECT_TRUE(s.RunUntilScreenShows("Whoa! A call!", 5)) << cmd;
    EXPECT_TRUE(s.RunUntil([&] { return s.modem.connected(); }, 30)) << cmd;
    // Exactly one ATA: the ring is answered once, not again while the connection is being made.
    EXPECT_EQ(CommandCount(s, "ATA"), 1) << cmd;
  }
}

TEST(WaitLoop, RingPlaysTheRingTuneOnlyWithTheSoundOn) {
  struct Case {
    const char* cmd;
    bool tune;
  } cases[] = {{"", true}, {"/S", false}};
  for (const auto& c : cases) {
    Sim s;
    ASSERT_TRUE(StartIdle(s, c.cmd)) << c.cmd;
    // Notes played before the ring, for instance during the start, must not count as part of the
    // tune.
    const size_t before = s.speaker.notes.size();
    s.modem.Ring();
    ASSERT_TRUE(s.RunUntilScreenShows("Whoa! A call!", 5)) << c.cmd;
    std::vector<host::RecordingSpeaker::Note> tune;
    for (size_t i = before; i < s.speaker.notes.size(); ++i) {
      // Entries with a frequency of 0 make no tone and are left out, so that the tune can be
      // compared note by note.
      if (s.speaker.notes[i].hz > 0) tune.push_back(s.speaker.notes[i]);
    }
    if (!c.tune) {
      EXPECT_TRUE(tune.empty()) << c.cmd;
      continue;
    }
    // B then F sharp of octave 3, sixteenth notes at 120 quarters a minute, legato.
    ASSERT_EQ(tune.size(), 2u);
    EXPECT_NEAR(tune[0].hz, 989.6, 5);
    EXPECT_NEAR(tune[1].hz, 748.0, 5);
    // At 120 quarters a minute a quarter lasts 0.5 s and a sixteenth 0.125 s; legato means that no
    // part of it is cut off.
    EXPECT_NEAR(tune[0].seconds, 0.125, 0.01);
    EXPECT_NEAR(tune[1].seconds, 0.125, 0.01);
  }
}

TEST(WaitLoop, RingWhileTheScreenSaverRunsAnswersWithoutThePassword) {
  Sim s;
  s.WriteConfig({{7, "0"}});  // a limit of 1 second: the saver starts at the first pass
  s.Start();
  ASSERT_TRUE(s.RunUntil(
      [&] {
        // The condition is also tried before the node has been built, so the pointer has to be
        // tested first.
        return s.node() != nullptr &&
               s.node()->st.idle.localBusy == frontend::LocalBusy::kScreenSaver;
      },
      30));
  // Locked by hand once the screen is blank, so that a key would now ask for the password and the
  // ring has to get past it.
  Running(s).st.idle.screenSaverLocked = true;
  ASSERT_TRUE(ScreenBlank(s));
  s.modem.Ring();
  EXPECT_TRUE(s.RunUntil([&] { return s.modem.connected(); }, 30));
  // The ring removes the lock as well as the blanking, so nobody is asked for the password later
  // on.
  EXPECT_FALSE(Running(s).st.idle.screenSaverLocked);
  EXPECT_FALSE(s.ScreenShows("Enter Password:"));
  EXPECT_EQ(CommandCount(s, "ATA"), 1);
}

TEST(WaitLoop, RingWhileTheHelpScreenIsShownEndsItAndAnswers) {
  Sim s;
  ASSERT_TRUE(StartIdle(s));
  s.PressAlt('Z');
  ASSERT_TRUE(s.RunUntilScreenShows("<ALT>-Key Usage:", 5));
  s.modem.Ring();
  EXPECT_TRUE(s.RunUntilScreenShows("Whoa! A call!", 10));
  EXPECT_FALSE(s.ScreenShows("<ALT>-Key Usage:"));
  // The flag must go together with the picture, or the node would still take the help screen as
  // shown.
  EXPECT_FALSE(Running(s).st.idle.altHelpShown);
  EXPECT_TRUE(s.RunUntil([&] { return s.modem.connected(); }, 30));
}

TEST(WaitLoop, RingAfterAFunctionKeyRedrawsBeforeTheNotice) {
  Sim s;
  ASSERT_TRUE(StartIdle(s));
  s.PressF(4);  // LocalBusy 1: the ring clears it and redraws first
  s.RunFor(1);
  ASSERT_EQ(Running(s).st.idle.localBusy, frontend::LocalBusy::kHeld);
  // Counted after F4 has acted, so that the one additional ATZ below belongs to the redraw that
  // the ring causes.
  const int inits = CommandCount(s, "ATZ");
  s.modem.Ring();
  ASSERT_TRUE(s.RunUntilScreenShows("Whoa! A call!", 5));
  EXPECT_EQ(Running(s).st.idle.localBusy, frontend::LocalBusy::kOff);
  EXPECT_EQ(CommandCount(s, "ATZ"), inits + 1);
}

TEST(WaitLoop, ScreenSaverStartsWhenTheEstimatedIdleTimeReachesTheLimit) {
  // Ten minutes are 600 estimated seconds: 200 passes of 3, so the saver starts at the
  // 200th pass, after 199 full passes.
  Sim s;
  ASSERT_TRUE(StartIdle(s));
  const std::int64_t startMs = s.clock.NowMs();
  ASSERT_TRUE(s.RunUntil([&] { return ScreenBlank(s); }, 1000));
  const double seconds = static_cast<double>(s.clock.NowMs() - startMs) / 1000.0;
  // 199 passes take 776.1 s, and the bounds are 772.2 s and 780 s. The margin is needed because
  // StartIdle may return some way into the first pass.
  EXPECT_GT(seconds, 198 * kPassSeconds);
  EXPECT_LT(seconds, 200 * kPassSeconds);
  EXPECT_EQ(Running(s).st.idle.localBusy, frontend::LocalBusy::kScreenSaver);
  s.Type("x");
  EXPECT_TRUE(s.RunUntilScreenShows("Modem Activity:", 5));
  EXPECT_EQ(Running(s).st.idle.localBusy, frontend::LocalBusy::kOff);
  // Waking starts the idle estimate afresh; had it stayed at 600, the next pass would blank the
  // screen again.
  EXPECT_LT(Running(s).st.idle.screenSaverTicks, 600);
}

TEST(WaitLoop, LimitOfOneSecondBlanksAtTheFirstPassAndAgainAfterEachWake) {
  Sim s;
  s.WriteConfig({{7, "0"}});
  s.Start();
  ASSERT_TRUE(s.RunUntil([&] { return s.ScreenShows("Modem Activity:"); }, 30));
  // The limit of 2 s is shorter than a pass, so a saver that waited for the end of the first pass
  // would fail here.
  EXPECT_TRUE(s.RunUntil([&] { return ScreenBlank(s); }, 2));
  s.Type("x");
  EXPECT_TRUE(s.RunUntilScreenShows("Modem Activity:", 5));
  // The next pass starts the saver again.
  EXPECT_TRUE(s.RunUntil([&] { return ScreenBlank(s); }, 2 * kPassSeconds));
}

TEST(WaitLoop, ScreenSaverEndsOnAMouseButton) {
  Sim s;
  s.WriteConfig({{7, "0"}});
  s.console.mousePresent = true;
  s.Start();
  ASSERT_TRUE(s.RunUntil(
      [&] {
        return s.node() != nullptr &&
               s.node()->st.idle.localBusy == frontend::LocalBusy::kScreenSaver;
      },
      30));
  s.RunFor(3);
  ASSERT_TRUE(ScreenBlank(s));
  // The button is a state that stays set until the test clears it, so the saver may notice it at
  // any of its looks at the mouse.
  s.console.mouse.buttons = 1;
  EXPECT_TRUE(s.RunUntilScreenShows("Modem Activity:", 2));
  s.console.mouse.buttons = 0;
}

TEST(WaitLoop, ScreenSaverAsksForMouseMovesOnlyWhileItShows) {
  Sim s;
  s.WriteConfig({{7, "1"}});
  s.console.mousePresent = true;
  ASSERT_TRUE(StartIdle(s));
  EXPECT_FALSE(s.console.motionReported);
  // One minute is 60 estimated seconds, or 20 passes of 3, about 78 s; the limit of 200 passes is
  // merely generous.
  ASSERT_TRUE(s.RunUntil([&] { return ScreenBlank(s); }, 200 * kPassSeconds));
  EXPECT_TRUE(s.console.motionReported);
  s.Type("x");
  EXPECT_TRUE(s.RunUntilScreenShows("Modem Activity:", 2));
  // The reports must stop with the saver, however it was ended; here a key ends it.
  EXPECT_FALSE(s.console.motionReported);
}

TEST(WaitLoop, F6DuringACallBlanksNothing) {
  Sim s;
  ASSERT_TRUE(StartIdle(s));
  s.modem.Ring();
  ASSERT_TRUE(s.RunUntil([&] { return s.modem.connected(); }, 30));
  // Lets the call get under way before F6 is pressed, so that the key meets a caller online and
  // not the answering.
  s.RunFor(2);
  s.PressF(6);
  s.RunFor(2);
  EXPECT_FALSE(ScreenBlank(s));
  EXPECT_EQ(Running(s).st.idle.localBusy, frontend::LocalBusy::kOff);
}

// Brings a node with a locked saver (limit 1 s) to its blank screen.
void StartLockedSaver(Sim& s) {
  s.WriteConfig({{7, "0"}});
  s.Start();
  ASSERT_TRUE(s.RunUntil(
      [&] {
        return s.node() != nullptr &&
               s.node()->st.idle.localBusy == frontend::LocalBusy::kScreenSaver;
      },
      30));
  Running(s).st.idle.screenSaverLocked = true;
  // Leave this blanking (it already asks) so that the next one starts locked.
  s.Type("x");
  ASSERT_TRUE(s.RunUntilScreenShows("Enter Password:", 2));
  s.Type("secret\r");
  ASSERT_TRUE(s.RunUntil([&] { return s.ScreenShows("Modem Activity:"); }, 5));
  ASSERT_TRUE(s.RunUntil([&] { return ScreenBlank(s); }, 10));
}

TEST(WaitLoop, LockedSaverAsksForThePasswordAndBlanksAgainOnAWrongOne) {
  Sim s;
  StartLockedSaver(s);
  s.Type("x");
  ASSERT_TRUE(s.RunUntilScreenShows("Enter Password:", 2));
  EXPECT_EQ(s.Row(23), "Enter Password:");
  EXPECT_EQ(host::AttrFg(s.AttrAt(23, 1)), 15);
  EXPECT_EQ(host::AttrBg(s.AttrAt(24, 1)), 1);  // the field
  s.Type("wrong\r");
  EXPECT_TRUE(s.RunUntil([&] { return ScreenBlank(s); }, 2));
  s.Type("x");
  ASSERT_TRUE(s.RunUntilScreenShows("Enter Password:", 2));
  // Typed without Enter, so that the entry is still open when the six stars are read.
  s.Type("secret");
  s.RunFor(0.5);
  EXPECT_EQ(s.Row(24), "******");
  s.Type("\r");
  EXPECT_TRUE(s.RunUntilScreenShows("Modem Activity:", 5));
  EXPECT_EQ(Running(s).st.idle.localBusy, frontend::LocalBusy::kOff);
}

// A stray key at an unattended console opens the password prompt; a ring meanwhile
// ends it and the call is answered, as during the blanking, instead of waiting for a
// password nobody types.
TEST(WaitLoop, RingAtTheSaversPasswordPromptAnswersTheCall) {
  Sim s;
  StartLockedSaver(s);
  s.Type("x");
  ASSERT_TRUE(s.RunUntilScreenShows("Enter Password:", 2));
  // A half-typed password without Enter: the prompt stays open with text in it when the ring
  // comes.
  s.Type("sec");
  s.RunFor(1);
  s.modem.Ring();
  EXPECT_TRUE(s.RunUntil([&] { return s.modem.connected(); }, 30));
  EXPECT_EQ(CommandCount(s, "ATA"), 1);
  EXPECT_FALSE(Running(s).st.idle.screenSaverLocked);
}

TEST(WaitLoop, LockedSaverLetsNoTrapKeyActBehindThePassword) {
  struct Case {
    const char* name;
    host::KeyEvent key;
  } cases[] = {{"Alt-X", host::KeyEvent::Alt('X')},
               {"F7", host::KeyEvent::Extended(0x41)},
               {"F4", host::KeyEvent::Extended(0x3E)}};
  for (const auto& c : cases) {
    Sim s;
    StartLockedSaver(s);
    // The first press merely wakes the saver. Had the key acted as well, Alt-X would have ended
    // the node, F7 switched the pager off or F4 the sound; the checks further down look at all
    // three in every row.
    s.Press(c.key);
    ASSERT_TRUE(s.RunUntilScreenShows("Enter Password:", 2)) << c.name;
    EXPECT_FALSE(s.ended()) << c.name;
    // At the prompt too: an extended key ends the entry, a wrong answer, so the saver
    // blanks again.
    s.Press(c.key);
    EXPECT_TRUE(s.RunUntil([&] { return ScreenBlank(s); }, 2)) << c.name;
    s.Type("x");
    ASSERT_TRUE(s.RunUntilScreenShows("Enter Password:", 2)) << c.name;
    s.Type("secret\r");
    ASSERT_TRUE(s.RunUntilScreenShows("Modem Activity:", 5)) << c.name;
    auto& sw = Running(s).st.switches;
    EXPECT_TRUE(sw.chatPagerOn) << c.name;
    EXPECT_TRUE(sw.soundOn) << c.name;
    EXPECT_FALSE(s.ended()) << c.name;
    // Unlocked, the traps work again.
    s.PressF(4);
    s.RunFor(1);
    EXPECT_FALSE(Running(s).st.switches.soundOn) << c.name;
  }
}

TEST(WaitLoop, LockWithoutASystemPasswordDoesNotTrapTheSysop) {
  Sim s;
  s.WriteConfig({{7, "0"}, {9, ""}});
  s.Start();
  ASSERT_TRUE(s.RunUntil(
      [&] {
        return s.node() != nullptr &&
               s.node()->st.idle.localBusy == frontend::LocalBusy::kScreenSaver;
      },
      30));
  Running(s).st.idle.screenSaverLocked = true;
  s.Type("x");
  EXPECT_TRUE(s.RunUntilScreenShows("Modem Activity:", 5));
  EXPECT_FALSE(s.ScreenShows("Enter Password:"));
}

TEST(WaitLoop, DayChangeAtMidnightResetsCountersAndHasRunFlags) {
  Sim s(SimOptions{.start = {2026, 12, 22, 23, 59, 0}});
  s.WriteFile("DATA\\QUORVEN.DAT", std::string(kToday) + "\r\n3\r\n12\r\n");
  // Five entries of ten characters, a time of eight and a flag of two. The day change must turn
  // each 01 into 00 and leave the times as they are.
  s.WriteFile("DATA\\EVENT.DAT", "03:00 AM0104:00 AM0105:00 AM0106:00 AM0107:00 AM01");
  s.Start();
  ASSERT_TRUE(s.RunUntil([&] { return s.TextAt(12, 66, 8) == "11:59 PM"; }, 30));
  EXPECT_EQ(s.TextAt(10, 44, 2), " 3");
  EXPECT_EQ(s.TextAt(11, 48, 3), " 12");
  ASSERT_TRUE(s.RunUntil([&] { return s.TextAt(12, 66, 8) == "12:00 AM"; }, 90));
  EXPECT_EQ(s.TextAt(10, 44, 2), " 0");
  // Read three columns wide to see that the 2 of the old " 12" has been covered by a blank.
  EXPECT_EQ(s.TextAt(11, 48, 3), " 0 ");
  EXPECT_EQ(s.ReadFile("DATA\\QUORVEN.DAT"), "12-23-2026\r\n0\r\n0\r\n");
  EXPECT_EQ(s.ReadFile("DATA\\EVENT.DAT"), "03:00 AM0004:00 AM0005:00 AM0006:00 AM0007:00 AM00");
  const auto& stats = Running(s).st.stats;
  EXPECT_EQ(stats.statsDate, "12-23-2026");
  EXPECT_EQ(stats.bbs1CallsToday, 0);
  EXPECT_EQ(stats.bbs2CallsToday, 0);
  // Once only: the day is now the file's.
  const int inits = CommandCount(s, "ATZ");
  s.RunFor(30);
  // Another ATZ would be the sign of a second day change, which would happen if the new date had
  // not been taken over.
  EXPECT_EQ(CommandCount(s, "ATZ"), inits);
}

TEST(WaitLoop, ModemIsInitialisedAgainEvery360Passes) {
  Sim s;
  // 1000 minutes are 60000 estimated seconds, or 20000 passes, far beyond the 360 needed here.
  s.WriteConfig({{7, "1000"}});  // keep the saver out of the way
  ASSERT_TRUE(StartIdle(s));
  ASSERT_EQ(CommandCount(s, "ATZ"), 1);
  const std::int64_t startMs = s.clock.NowMs();
  ASSERT_TRUE(s.RunUntil([&] { return CommandCount(s, "ATZ") == 2; }, 400 * kPassSeconds));
  const double seconds = static_cast<double>(s.clock.NowMs() - startMs) / 1000.0;
  EXPECT_GT(seconds, 358 * kPassSeconds);
  // 360 passes are 1404 s; the lower bound of 358 leaves room for a start in the middle of a pass.
  EXPECT_LT(seconds, 360 * kPassSeconds);
  EXPECT_EQ(Running(s).st.idle.idlePasses, 0);
}

TEST(WaitLoop, LostDtrRestartsTheProgramWithFreshState) {
  Sim s;
  ASSERT_TRUE(StartIdle(s));
  // Changes a switch so that the fresh state can be told from the old one: after the restart the
  // sound field must read "On " again.
  s.PressF(4);
  s.RunFor(1);
  ASSERT_EQ(s.TextAt(14, 67, 3), "Off");
  s.line.SetDtr(false);
  ASSERT_TRUE(s.RunUntilScreenShows("Lost DTR Status!", 2 * kPassSeconds));
  EXPECT_TRUE(
      s.RunUntil([&] { return s.nodesBuilt() == 2 && s.ScreenShows("Modem Activity:"); }, 10));
  EXPECT_EQ(s.TextAt(14, 67, 3), "On ");
  EXPECT_FALSE(s.ended());
}

TEST(WaitLoop, OffHookOnlyPollsAndTheKeyActsOnce) {
  Sim s;
  ASSERT_TRUE(StartIdle(s));
  const int inits = CommandCount(s, "ATZ");
  s.Type("O");
  ASSERT_TRUE(s.RunUntilScreenShows("The phone is offhook", 2));
  s.RunFor(20);
  EXPECT_EQ(CommandCount(s, "ATH1"), 1);
  // One ATZ and one ATH1 in 20 s, the time of about five passes: the key is not carried out again
  // while the phone stays off the hook.
  EXPECT_EQ(CommandCount(s, "ATZ"), inits + 1);
  EXPECT_TRUE(Running(s).st.switches.offHookPending);
  // A ring is still seen.
  s.modem.Ring();
  EXPECT_TRUE(s.RunUntilScreenShows("Whoa! A call!", 10));
}

TEST(WaitLoop, AltOEndsTheOffHookStateAndTheBarMovesAgain) {
  Sim s;
  ASSERT_TRUE(StartIdle(s));
  s.Type("O");
  ASSERT_TRUE(s.RunUntilScreenShows("The phone is offhook", 2));
  s.PressAlt('O');
  s.RunFor(1);
  EXPECT_FALSE(Running(s).st.switches.offHookPending);
  const int passes = Running(s).st.idle.idlePasses;
  s.RunFor(3 * kPassSeconds);
  // Three passes' time must add at least two, as the first one may already have been under way.
  // The count is still far from 360, where it would return to 0.
  EXPECT_GE(Running(s).st.idle.idlePasses, passes + 2);
}

TEST(WaitLoop, KeyFloodLeavesTheScreenIntactAndTheNodeResponsive) {
  Sim s;
  WriteKnownState(s);
  ASSERT_TRUE(StartIdle(s));
  // The keys are queued without letting the node run in between, so they outnumber what it can
  // hold and some are dropped. Neither x nor 7 has an effect on this screen, so the picture must
  // stay as stored.
  for (int i = 0; i < 5000; ++i) s.Type(i % 2 ? "x" : "7");
  s.RunFor(5);
  EXPECT_GT(Running(s).keys.droppedKeys(), 0u);
  EXPECT_TRUE(sim::SameScreen(Snapshot::Of(s.screen), sim::LoadGolden("status_screen"), {kBar}));
  // A key pressed after the flood must still get through, which it would not if the queue had
  // stayed full.
  s.PressF(4);
  s.RunFor(1);
  EXPECT_EQ(s.TextAt(14, 67, 3), "Off");
}

}  // namespace
}  // namespace quorven::idle_test
