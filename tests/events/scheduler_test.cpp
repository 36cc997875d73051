// The daily scheduler on the virtual clock: when an event falls due, that it runs
// once a day, how it runs (the line busy, the notice, the sound, the batch file, the
// flag saved) and what holds it off.
#include <gtest/gtest.h>

#include "frontend/events/events.h"
#include "tests/events/events_rig.h"

namespace quorven::events_test {
namespace {

constexpr char kIdle[] = "Modem Activity:";

TEST(Scheduler, EventsFallDueAtTheirMinute) {
  const struct {
    const char* name;
    sim::SimOptions start;
    Record event;
    const char* notBefore;  // the minute at which it runs ("" for at once)
    const char* ranAt;
  } cases[] = {
      {"12:30 PM runs at 12:30", At(12, 29, 30), {"12:30 PM", '1', '0'}, "12:30", "12:30"},
      {"12:30 AM runs at 00:30", At(0, 29, 30), {"12:30 AM", '1', '0'}, "00:30", "00:30"},
      {"12:30 AM is past at noon", At(12, 29, 30), {"12:30 AM", '1', '0'}, "", "12:29"},
      {"an earlier hour suffices", At(9, 10), {"08:40 AM", '1', '0'}, "", "09:10"},
      {"found an hour late", At(9, 10), {"08:05 AM", '1', '0'}, "", "09:10"},
      {"lower-case suffix", At(19, 59, 30), {"07:59 pm", '1', '0'}, "", "19:59"},
      {"hand-edited short time", At(7, 29, 30), {"   7:30A", '1', '0'}, "", "07:29"},
  };
  for (const auto& c : cases) {
    EventRig s(c.start);
    s.WriteBatchFiles(1);
    s.WriteFile("DATA\\EVENT.DAT", EventFile({c.event}));
    ASSERT_TRUE(s.Boot()) << c.name;
    ASSERT_TRUE(s.RunUntilRuns(1, 120)) << c.name;
    EXPECT_EQ(s.Minute(s.runs[0].at), c.ranAt) << c.name;
    if (*c.notBefore != 0) {
      EXPECT_GE(s.Minute(s.runs[0].at), c.notBefore) << c.name;
    }
    // Once run, it stays run for the rest of the day.
    s.RunFor(600);
    EXPECT_EQ(s.RunsOf(1), 1) << c.name;
    EXPECT_EQ(s.ReadFile("DATA\\EVENT.DAT").substr(8, 2), "11") << c.name;
  }
}

TEST(Scheduler, EventsThatNeverRun) {
  const struct {
    const char* name;
    Record event;
  } cases[] = {
      {"active digit 2", {"08:00 AM", '2', '0'}},  {"active digit 9", {"08:00 AM", '9', '0'}},
      {"inactive", {"08:00 AM", '0', '0'}},        {"has run", {"08:00 AM", '1', '1'}},
      {"has-run digit 2", {"08:00 AM", '1', '2'}}, {"hour 13 PM", {"13:00 PM", '1', '0'}},
      {"99:99 ZZ", {"99:99 ZZ", '1', '0'}},        {"0xFF flags", {"08:00 AM", '\xFF', '\xFF'}},
      {"NUL flag", {"08:00 AM", '\0', '0'}},
  };
  for (const auto& c : cases) {
    EventRig s(At(9, 0));
    s.WriteBatchFiles(1);
    s.WriteFile("DATA\\EVENT.DAT", EventFile({c.event}));
    ASSERT_TRUE(s.Boot()) << c.name;
    s.RunFor(300);
    EXPECT_TRUE(s.runs.empty()) << c.name;
  }
}

// The table in memory is the working copy: the idle loop does not read the file.
TEST(Scheduler, TheFileChangedBehindTheNodesBackIsNotReadByTheIdleLoop) {
  EventRig s(At(9, 0));
  s.WriteBatchFiles(1);
  s.WriteFile("DATA\\EVENT.DAT", EventFile({{"08:00 AM", '0', '0'}}));
  ASSERT_TRUE(s.Boot());
  s.WriteFile("DATA\\EVENT.DAT", EventFile({{"08:00 AM", '1', '0'}}));
  s.RunFor(120);
  EXPECT_TRUE(s.runs.empty());
}

TEST(Scheduler, MidnightClearsTheFlagAndTwelveAmRunsAtTheFirstPassAfterIt) {
  EventRig s(At(23, 58, 0));
  s.WriteBatchFiles(2);
  s.WriteFile("DATA\\QUORVEN.DAT", "12-22-2026\r\n0\r\n0\r\n");
  // Both ran today; event 2 is due at 11:58 PM, so only the day change lets it run.
  s.WriteFile("DATA\\EVENT.DAT", EventFile({{"12:00 AM", '1', '1'}, {"11:58 PM", '1', '1'}}));
  ASSERT_TRUE(s.Boot());
  s.RunFor(90);
  EXPECT_TRUE(s.runs.empty());
  ASSERT_TRUE(s.RunUntilRuns(1, 120));
  EXPECT_EQ(s.runs[0].script, "BAT/EVENT1.BAT");
  EXPECT_EQ(s.Minute(s.runs[0].at), "00:00");
  EXPECT_EQ(s.runs[0].at.day, 23);
  s.RunFor(300);
  EXPECT_EQ(s.runs.size(), 1u);
  EXPECT_EQ(s.ReadFile("DATA\\EVENT.DAT"),
            EventFile({{"12:00 AM", '1', '1'}, {"11:58 PM", '1', '0'}}));
}

TEST(Scheduler, AnEventRunsWithTheLineBusyAndTheIdleScreenBack) {
  for (const bool sound : {true, false}) {
    EventRig s(At(10, 29, 50));
    s.WriteBatchFiles(3);
    s.WriteFile("DATA\\EVENT.DAT", EventFile({{}, {}, {"10:30 AM", '1', '0'}}));
    ASSERT_TRUE(s.Boot(sound ? "" : "/S"));
    const size_t notesAtIdle = s.speaker.notes.size();
    ASSERT_TRUE(s.RunUntilRuns(1, 60));
    const auto& run = s.runs[0];
    EXPECT_EQ(run.script, "BAT/EVENT3.BAT");
    EXPECT_TRUE(run.noticeShown);
    EXPECT_EQ(run.lastCommand, "ATH1");  // the line was taken off hook first
    EXPECT_EQ(run.notesBefore > notesAtIdle, sound);
    const auto& request = s.children.requests.at(0);
    EXPECT_EQ(request.argv.size(), 2u);
    EXPECT_EQ(request.argv.at(0), "/bin/sh");
    EXPECT_TRUE(request.terminalPath.empty());  // the local terminal
    bool nodeNamed = false;
    for (const auto& [k, v] : request.env) nodeNamed |= k == "QUORVEN_NODE" && v == "1";
    EXPECT_TRUE(nodeNamed);
    // Back: the flag saved, the modem initialised (on hook again), the status screen.
    ASSERT_TRUE(
        s.RunUntil([&] { return s.ScreenShows(kIdle) && s.modem.commands.back() == "ATZ"; }, 10));
    EXPECT_FALSE(s.ScreenShows("Running Event #"));
    EXPECT_EQ(s.ReadFile("DATA\\EVENT.DAT").substr(20, 10), "10:30 AM11");
    EXPECT_EQ(s.ReadFile("DATA\\QUORVEN.DAT"), "12-22-2026\r\n0\r\n0\r\n");
  }
}

TEST(Scheduler, MissingBatchFileCountsAsRunWithoutAnything) {
  EventRig s(At(10, 29, 50));
  const std::string file = EventFile({{"10:30 AM", '1', '0'}});
  s.WriteFile("DATA\\EVENT.DAT", file);
  ASSERT_TRUE(s.Boot());
  const size_t commands = s.modem.commands.size();
  s.RunFor(120);
  frontend::Node& node = idle_test::Running(s);
  EXPECT_EQ(node.st.events.hasRun[0], 1);
  EXPECT_TRUE(s.runs.empty());
  // Nothing taken off hook, nothing saved.
  for (size_t i = commands; i < s.modem.commands.size(); ++i)
    EXPECT_NE(s.modem.commands[i], "ATH1");
  EXPECT_EQ(s.ReadFile("DATA\\EVENT.DAT"), file);
}

TEST(Scheduler, NoEventFileMeansDefaultsAndTheFirstSaveWritesFiftyBytes) {
  EventRig s(At(23, 59, 40));
  s.WriteBatchFiles();
  s.WriteFile("DATA\\QUORVEN.DAT", "12-22-2026\r\n0\r\n0\r\n");
  ASSERT_TRUE(s.Boot());
  EXPECT_FALSE(s.Exists("DATA\\EVENT.DAT"));
  // The day change is the first save.
  ASSERT_TRUE(s.RunUntil([&] { return s.Exists("DATA\\EVENT.DAT"); }, 60));
  EXPECT_EQ(s.ReadFile("DATA\\EVENT.DAT"), EventFile({}));
  EXPECT_EQ(s.ReadFile("DATA\\EVENT.DAT").size(), 50u);
  s.RunFor(120);
  EXPECT_TRUE(s.runs.empty());
}

TEST(Scheduler, ACallerOnlineHoldsTheEventOffUntilTheLineIsIdle) {
  EventRig s(At(10, 30, 0));
  s.WriteBatchFiles(1);
  s.WriteFile("DATA\\EVENT.DAT", EventFile({{"10:31 AM", '1', '0'}}));
  ASSERT_TRUE(s.Boot());
  ASSERT_TRUE(s.CallAndReachMenu());
  // Past 10:31 with the caller at the menu (and before its time-out of 120 s).
  s.RunFor(90);
  EXPECT_GE(s.Minute(s.clock.Now()), "10:31");
  ASSERT_TRUE(s.modem.connected());
  EXPECT_TRUE(s.runs.empty());
  const auto hungUp = s.clock.Now();
  s.modem.CallerHangsUp();
  ASSERT_TRUE(s.RunUntilRuns(1, 60));
  EXPECT_GE(host::ToEpochSeconds(s.runs[0].at), host::ToEpochSeconds(hungUp));
  EXPECT_FALSE(s.modem.connected());
  s.RunFor(120);
  EXPECT_EQ(s.runs.size(), 1u);
}

// The scheduler step itself, with a carrier on the line: a poll can come back from a
// session whose caller is still online.
TEST(Scheduler, CheckEventsLeavesADueEventWhileTheCarrierIsPresent) {
  EventRig s(At(10, 35));
  s.WriteBatchFiles(1);
  s.WriteFile("DATA\\EVENT.DAT", EventFile({{"10:31 AM", '1', '0'}}));
  frontend::Node& node = s.DirectNode();
  node.st.settings.comPort = 1;
  s.line.Open("COM1:38400,N,8,1");
  node.events().LoadEvents();
  s.line.SetCarrier(true);
  node.events().CheckEvents();
  EXPECT_TRUE(s.runs.empty());
  EXPECT_EQ(node.st.events.hasRun[0], 0);
  s.line.SetCarrier(false);
  node.events().CheckEvents();
  EXPECT_EQ(s.runs.size(), 1u);
  EXPECT_EQ(node.st.events.hasRun[0], 1);
}

TEST(Scheduler, AnEventDueDuringTheScreenSaverBringsTheStatusScreenBack) {
  EventRig s(At(10, 30, 30));
  s.WriteConfig({{7, "0"}});  // the saver starts at the first pass
  s.WriteBatchFiles(1);
  s.WriteFile("DATA\\EVENT.DAT", EventFile({{"10:31 AM", '1', '0'}}));
  s.Start();
  ASSERT_TRUE(s.RunUntil([&] { return idle_test::ScreenBlank(s); }, 20));
  ASSERT_TRUE(s.RunUntilRuns(1, 60));
  EXPECT_TRUE(s.runs[0].noticeShown);
  EXPECT_TRUE(s.RunUntilScreenShows(kIdle, 10));
}

TEST(Scheduler, AnEventMadeActiveAfterItsTimeRunsAtTheNextPass) {
  EventRig s(At(15, 0));
  s.WriteBatchFiles(1);
  s.WriteFile("DATA\\EVENT.DAT", EventFile({{"10:00 AM", '0', '0'}}));
  ASSERT_TRUE(s.Boot());
  s.RunFor(30);
  EXPECT_TRUE(s.runs.empty());
  s.Type("E");
  ASSERT_TRUE(s.RunUntilScreenShows("Event Setup:", 10));
  s.Type("1");
  ASSERT_TRUE(s.RunUntilScreenShows("Event #1", 10));
  s.Type("b");  // local keys are upper-cased
  ASSERT_TRUE(s.RunUntil([&] { return s.TextAt(8, 12, 1) == "Y"; }, 5));
  s.Type("q");
  ASSERT_TRUE(s.RunUntil([&] { return s.TextAt(9, 53, 1) == "Y"; }, 5));
  EXPECT_TRUE(s.runs.empty());
  s.Type("q");
  ASSERT_TRUE(s.RunUntilRuns(1, 10));
  EXPECT_EQ(s.Minute(s.runs[0].at), "15:00");
}

}  // namespace
}  // namespace quorven::events_test
