// The wait loop of a node whose screen nobody sees (a node run as a service): it rests
// between its steps instead of drawing the activity bar, yet answers a ring, shows the
// minute and runs a timed event as promptly as the bar's steps would, keeps the passes
// that the modem's re-initialisation and the screen saver count, and wakes at most
// twice a second. A ring that raises no event of its own is looked at every 50 ms.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "frontend/line/wait_loop.h"
#include "tests/idle/idle_fixture.h"

namespace quorven::idle_test {
namespace {

using sim::Sim;

constexpr double kPassSeconds = 78 * 0.05;  // the activity bar's steps
// The ring indicator, the keyboard and the clock are looked at every 50 to 100 ms.
constexpr std::int64_t kPromptMs = 100;

// A node run headless; ringEvent: the line's ring wakes a sleep (the built-in modem)
// rather than being polled (a serial port).
void Unseen(Sim& s, bool ringEvent) {
  s.console.headless = true;
  s.line.ringFd = ringEvent ? 0 : -1;
}

// Counts the node's sleeps: each one ends in a wake-up.
void CountSleeps(Sim& s, int& sleeps) {
  auto inner = s.clock.sleepHook;
  s.clock.sleepHook = [&sleeps, inner](std::int64_t deadlineMs) {
    ++sleeps;
    inner(deadlineMs);
  };
}

bool SaverRuns(const Sim& s) {
  return s.node() != nullptr && s.node()->st.idle.localBusy == frontend::LocalBusy::kScreenSaver;
}

TEST(RestingLoop, RingIsAnsweredAtOnceAtAnyPointOfAPassAndInTheScreenSaver) {
  const struct {
    const char* name;
    bool ringEvent;
    const char* saverMinutes;
    double ringAfter;  // seconds after the idle screen (or the saver) was reached
  } cases[] = {
      {"early in a pass", true, "10", 0.3},
      {"late in a pass", true, "10", 3.7},
      {"many passes on", true, "10", 317.45},
      {"in the saver", true, "0", 95.5},
      {"polled, early in a pass", false, "10", 0.33},
      {"polled, many passes on", false, "10", 317.47},
      {"polled, in the saver", false, "0", 95.52},
  };
  for (const auto& c : cases) {
    Sim s;
    Unseen(s, c.ringEvent);
    s.WriteConfig({{7, c.saverMinutes}});
    if (std::string(c.saverMinutes) == "0") {
      s.Start();
      ASSERT_TRUE(s.RunUntil([&] { return SaverRuns(s); }, 30)) << c.name;
      s.node()->st.idle.screenSaverLocked = true;
    } else {
      ASSERT_TRUE(StartIdle(s)) << c.name;
    }
    const std::int64_t ringMs = s.clock.NowMs() + static_cast<std::int64_t>(c.ringAfter * 1000);
    s.modem.RingAfter(c.ringAfter);
    // The ring tune is the first thing a ring that was seen does.
    const std::size_t notes = s.speaker.notes.size();
    ASSERT_TRUE(s.RunUntil([&] { return s.speaker.notes.size() > notes; }, c.ringAfter + 5))
        << c.name;
    EXPECT_LE(s.clock.NowMs() - ringMs, kPromptMs) << c.name;
    EXPECT_TRUE(s.RunUntilScreenShows("Whoa! A call!", 5)) << c.name;
    EXPECT_TRUE(s.RunUntil([&] { return s.modem.connected(); }, 30)) << c.name;
    EXPECT_EQ(CommandCount(s, "ATA"), 1) << c.name;
    EXPECT_FALSE(s.ScreenShows("Enter Password:")) << c.name;
  }
}

TEST(RestingLoop, PassesKeepTheirLengthForTheReinitialisationAndTheScreenSaver) {
  const struct {
    const char* name;
    const char* saverMinutes;
    int passes;  // the pass at which it happens
    std::function<bool(const Sim&)> happened;
  } cases[] = {
      // 360 passes: the modem is initialised again.
      {"re-initialisation", "1000", 360, [](const Sim& s) { return CommandCount(s, "ATZ") == 2; }},
      // Ten minutes are 600 estimated seconds, 200 passes of 3.
      {"screen saver", "10", 200, [](const Sim& s) { return ScreenBlank(s); }},
  };
  for (const auto& c : cases) {
    Sim s;
    Unseen(s, true);
    s.WriteConfig({{7, c.saverMinutes}});
    ASSERT_TRUE(StartIdle(s)) << c.name;
    ASSERT_EQ(CommandCount(s, "ATZ"), 1) << c.name;
    const std::int64_t startMs = s.clock.NowMs();
    ASSERT_TRUE(s.RunUntil([&] { return c.happened(s); }, (c.passes + 40) * kPassSeconds))
        << c.name;
    const double seconds = static_cast<double>(s.clock.NowMs() - startMs) / 1000.0;
    EXPECT_GT(seconds, (c.passes - 2) * kPassSeconds) << c.name;
    EXPECT_LT(seconds, c.passes * kPassSeconds) << c.name;
  }
}

TEST(RestingLoop, TheMinuteAndATimedEventComeOnTime) {
  Sim s;
  Unseen(s, true);
  s.WriteFile("BAT\\EVENT1.BAT", "echo event\n");
  s.WriteFile("DATA\\EVENT.DAT", "10:32 AM1012:00 AM0012:00 AM0012:00 AM0012:00 AM00");
  ASSERT_TRUE(StartIdle(s));
  // The simulation starts at 10:30:00 with the clock at 0.
  ASSERT_TRUE(s.RunUntil([&] { return s.TextAt(12, 66, 8) == "10:31 AM"; }, 70));
  EXPECT_LE(s.clock.NowMs(), 60000 + kPromptMs);
  ASSERT_TRUE(s.RunUntilScreenShows("Running Event #1", 70));
  EXPECT_GE(s.clock.NowMs(), 120000);
  EXPECT_LE(s.clock.NowMs(), 120000 + kPromptMs);
}

TEST(RestingLoop, WakeUpsASecondWhileIdle) {
  const struct {
    const char* name;
    bool seen;
    bool ringEvent;
    const char* saverMinutes;
    double atLeast;
    double atMost;
  } cases[] = {
      {"bar drawn", true, true, "1000", 19, 21},
      {"headless", false, true, "1000", 0, 2},
      {"headless, in the saver", false, true, "0", 0, 2},
      {"headless, ring polled", false, false, "1000", 19, 21},
  };
  for (const auto& c : cases) {
    Sim s;
    if (!c.seen) Unseen(s, c.ringEvent);
    s.WriteConfig({{7, c.saverMinutes}});
    int sleeps = 0;
    CountSleeps(s, sleeps);
    s.Start();
    ASSERT_TRUE(s.RunUntil([&] { return s.ScreenShows("Modem Activity:"); }, 30)) << c.name;
    s.RunFor(2 * kPassSeconds);  // past the start, into the saver where it comes
    const int before = sleeps;
    constexpr double kSeconds = 600;
    s.RunFor(kSeconds);
    const double perSecond = (sleeps - before) / kSeconds;
    EXPECT_GE(perSecond, c.atLeast) << c.name;
    EXPECT_LE(perSecond, c.atMost) << c.name;
    EXPECT_EQ(SaverRuns(s), std::string(c.saverMinutes) == "0") << c.name;
  }
}

}  // namespace
}  // namespace quorven::idle_test
