// The program-wide error handler: its table (overflow, an error early in the day, the
// first error retried, a later one logged and restarted), the restart limit and the
// restart after DTR loss, driven by real failures of the node's own operations.
#include "frontend/errors/error_handler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

#include "common/program_exit.h"
#include "frontend/errors/failure_code.h"
#include "frontend/line/wait_loop.h"
#include "frontend/node.h"
#include "frontend/sound/sound_effects.h"
#include "frontend/startup/startup.h"
#include "host/error.h"
#include "tests/idle/idle_fixture.h"

namespace quorven::frontend {
namespace {

using host::FaultFileSystem;
using idle_test::kToday;
using idle_test::StartIdle;
using Note = host::RecordingSpeaker::Note;
using Op = FaultFileSystem::Op;

// The tones of one effect as the recording speaker keeps them.
std::vector<Note> EffectNotes(int effect) {
  host::VirtualClock clock;
  clock.sleepHook = [&clock](std::int64_t deadline) { clock.AdvanceTo(deadline); };
  host::ScreenBuffer screen;
  host::FakeConsole console;
  common::KeyRouter keys{console};
  host::RecordingSpeaker speaker;
  common::Terminal terminal{clock, screen, nullptr, keys, &speaker, "/nonexistent"};
  SoundEffects sound{terminal, speaker};
  sound.PlaySoundEffect(effect);
  return speaker.notes;
}

// Whether the effect's tones were played, in order and one after the other.
bool Played(const host::RecordingSpeaker& speaker, int effect) {
  const auto want = EffectNotes(effect);
  const auto& got = speaker.notes;
  if (want.empty() || got.size() < want.size()) return false;
  for (size_t start = 0; start + want.size() <= got.size(); ++start) {
    bool same = true;
    for (size_t i = 0; i < want.size() && same; ++i) {
      same = got[start + i].hz == want[i].hz && got[start + i].seconds == want[i].seconds;
    }
    if (same) return true;
  }
  return false;
}

int LogEntries(const sim::Sim& s) {
  const std::string log = s.ReadFile("LOGS\\ERROR.LOG");
  int n = 0;
  for (size_t pos = log.find("ERROR "); pos != std::string::npos; pos = log.find("ERROR ", pos + 1))
    ++n;
  return n;
}

std::string MarkerText(const sim::Sim& s) {
  return std::string(s.marker.area.begin(), s.marker.area.begin() + 9);
}

void WriteCalls(sim::Sim& s, int bbs1) {
  s.WriteFile("DATA\\QUORVEN.DAT",
              std::string(kToday) + "\r\n" + std::to_string(bbs1) + "\r\n0\r\n");
}

// Every file in the installation whose name says it is a temporary file.
std::vector<std::string> Leftovers(const sim::Sim& s) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(s.home)) {
    if (e.path().filename().string().find(".tmp") != std::string::npos) out.push_back(e.path());
  }
  return out;
}

TEST(FailureCode, EveryKindOfFailureHasTheCodeThatNamesIt) {
  struct Case {
    const char* name;
    std::function<void()> raise;
    int code;
  } cases[] = {
      {"host error", [] { throw host::HostError(53, "x"); }, 53},
      {"filesystem, disk full",
       [] {
         throw std::filesystem::filesystem_error("x",
                                                 std::error_code(ENOSPC, std::generic_category()));
       },
       61},
      {"filesystem, denied",
       [] {
         throw std::filesystem::filesystem_error("x",
                                                 std::error_code(EACCES, std::generic_category()));
       },
       70},
      {"system error, descriptors",
       [] { throw std::system_error(std::error_code(EMFILE, std::system_category())); }, 67},
      {"out of memory", [] { throw std::bad_alloc(); }, 7},
      {"string too long", [] { throw std::length_error("x"); }, 15},
      {"subscript", [] { throw std::out_of_range("x"); }, 9},
      {"overflow", [] { throw std::overflow_error("x"); }, 6},
      {"anything else", [] { throw std::runtime_error("x"); }, 1},
  };
  for (const auto& c : cases) {
    try {
      c.raise();
      ADD_FAILURE() << c.name;
    } catch (const std::exception& e) {
      EXPECT_EQ(FailureCode(e), c.code) << c.name;
    }
  }
}

// The table, on a node whose step fails a given number of times.
TEST(ErrorHandler, TableOfOutcomes) {
  enum class Outcome { kExit200, kErrorEnd, kRetried, kRestart };
  struct Case {
    const char* name;
    int code;
    std::int64_t bbs1;
    int failures;  // how often the step fails before it succeeds
    Outcome outcome;
    int logEntries;
    int sound;  // the effect that sounds, 0 for none
  } cases[] = {
      {"overflow, no calls", 6, 0, 1, Outcome::kExit200, 0, 0},
      {"overflow, many calls", 6, 40, 1, Outcome::kExit200, 0, 0},
      {"no calls today", 61, 0, 1, Outcome::kErrorEnd, 1, 0},
      {"one call today", 64, 1, 1, Outcome::kErrorEnd, 1, 0},
      {"first error of the run", 61, 2, 1, Outcome::kRetried, 0, 1},
      {"the retry fails too", 57, 2, 2, Outcome::kRestart, 1, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Sim s;
    Node& node = s.DirectNode();
    node.startup().Initialise();
    node.st.stats.bbs1CallsToday = c.bbs1;
    node.startup().ClaimRunningMarker();
    s.speaker.notes.clear();
    int runs = 0;
    Outcome got = Outcome::kRetried;
    int exitCode = -1;
    try {
      node.handler().Guard([&] {
        if (++runs <= c.failures) throw host::HostError(c.code, "planted");
      });
    } catch (const common::ProgramExit& end) {
      exitCode = end.code;
      got = end.code == 200 ? Outcome::kExit200 : Outcome::kErrorEnd;
    } catch (const ProgramRestart&) {
      got = Outcome::kRestart;
    }
    EXPECT_EQ(got, c.outcome);
    if (got == Outcome::kErrorEnd) {
      EXPECT_EQ(exitCode, kErrorEndCode);
    }
    if (c.outcome == Outcome::kRetried) {
      EXPECT_EQ(runs, 2);
    }
    // A retried run goes on and keeps its marker; every other outcome clears it.
    if (c.outcome == Outcome::kRetried) {
      EXPECT_EQ(MarkerText(s).substr(0, 7), "QUORVEN");
      EXPECT_TRUE(s.marker.OwnerAlive());
    } else {
      EXPECT_EQ(MarkerText(s), "Hi there!");
    }
    EXPECT_EQ(LogEntries(s), c.logEntries);
    if (c.logEntries > 0) {
      EXPECT_TRUE(s.ScreenShows("System Error ERROR= " + std::to_string(c.code)));
      EXPECT_EQ(s.ReadFile("LOGS\\ERROR.LOG")
                    .rfind("ERROR " + std::to_string(c.code) + " occured on ", 0),
                0u);
    }
    if (c.outcome == Outcome::kExit200) {
      EXPECT_TRUE(s.ScreenShows("ERROR! Please run SETUP.EXE"));
    }
    // The retry sounds effect 1; the restart after it effect 5; an end sounds neither.
    EXPECT_EQ(Played(s.speaker, 1), c.sound != 0);
    EXPECT_EQ(Played(s.speaker, 5), c.sound == 5);
  }
}

TEST(ErrorHandler, OverflowInTheConfigurationEndsWith200AndNoMarker) {
  sim::Sim s;
  WriteCalls(s, 9);
  s.WriteConfig({{7, "99999"}});  // screen-saver minutes beyond the program's integers
  s.Start();
  EXPECT_EQ(s.RunUntilExit(60), 200);
  EXPECT_TRUE(s.ScreenShows("ERROR! Please run SETUP.EXE"));
  EXPECT_EQ(MarkerText(s), "Hi there!");
  EXPECT_FALSE(s.Exists("LOGS\\ERROR.LOG"));
}

// A caller in BBSDown mode is counted and the counts are saved: the save is the step
// that fails here, with the disk full.
void CallInBbsDownMode(sim::Sim& s) {
  s.modem.Ring();
  ASSERT_TRUE(s.RunUntilCallerReceived("temporarily down", 60));
  ASSERT_TRUE(s.RunUntil([&] { return !s.modem.connected(); }, 30));
}

TEST(ErrorHandler, DiskFullOnceWhileSavingTheCountsIsRetriedSilently) {
  sim::Sim s;
  WriteCalls(s, 4);
  ASSERT_TRUE(StartIdle(s, "/B"));
  s.files.Fail(Op::kRename, 1, ENOSPC);
  CallInBbsDownMode(s);
  ASSERT_TRUE(s.RunUntilScreenShows("Modem Activity:", 30));
  s.RunFor(5);
  EXPECT_EQ(s.files.injected(), 1);
  EXPECT_TRUE(Played(s.speaker, 1));
  EXPECT_FALSE(s.Exists("LOGS\\ERROR.LOG"));
  EXPECT_EQ(s.ReadFile("DATA\\QUORVEN.DAT"), std::string(kToday) + "\r\n5\r\n0\r\n");
  EXPECT_EQ(s.nodesBuilt(), 1);
  EXPECT_FALSE(s.ended());
  EXPECT_TRUE(Leftovers(s).empty());
}

TEST(ErrorHandler, SecondErrorIsLoggedAndRestartsWithFreshStateOnTheSameLine) {
  sim::Sim s;
  WriteCalls(s, 4);
  ASSERT_TRUE(StartIdle(s, "/B"));
  s.PressF(7);
  s.RunFor(1);
  ASSERT_FALSE(idle_test::Running(s).st.switches.chatPagerOn);
  const std::string before = s.ReadFile("DATA\\QUORVEN.DAT");
  s.files.Fail(Op::kWrite, 1, ENOSPC, true);
  s.modem.Ring();
  ASSERT_TRUE(s.RunUntilScreenShows("ERROR= 61", 90)) << s.diagnostics.str() << s.ScreenText();
  // Written at the cursor, wherever the loop left it: it may wrap after "System".
  EXPECT_TRUE(s.ScreenShows("System") && s.ScreenShows("Error ERROR= 61")) << s.ScreenText();
  EXPECT_TRUE(Played(s.speaker, 5));
  // The disk stays full; a caller rings while the node restarts.
  s.modem.Ring();
  ASSERT_TRUE(
      s.RunUntil([&] { return s.nodesBuilt() == 2 && s.ScreenShows("Modem Activity:"); }, 30));
  // The full disk took the log entry too: standard error has it instead.
  EXPECT_EQ(LogEntries(s), 0);
  EXPECT_NE(s.diagnostics.str().find("error 61 (Insufficient Disk Space.) could not be logged"),
            std::string::npos);
  EXPECT_EQ(s.ReadFile("DATA\\QUORVEN.DAT"), before);  // the old file, whole
  EXPECT_TRUE(Leftovers(s).empty());
  EXPECT_TRUE(idle_test::Running(s).st.switches.chatPagerOn);  // back at its start value
  EXPECT_FALSE(idle_test::Running(s).handler().recoveryTried());
  // After the restart the disk has room again; the caller who rang is answered.
  s.files.Clear();
  s.modem.TakeCallerReceived();
  ASSERT_TRUE(s.RunUntilCallerReceived("temporarily down", 60));
  ASSERT_TRUE(s.RunUntil([&] { return !s.modem.connected(); }, 30));
  EXPECT_EQ(s.nodesBuilt(), 2);
  // The next error is a first error again: retried, not logged.
  s.files.Fail(Op::kSync, 1, EIO);
  s.speaker.notes.clear();
  CallInBbsDownMode(s);
  s.RunFor(5);
  EXPECT_EQ(s.files.injected(), 1);
  EXPECT_TRUE(Played(s.speaker, 1));
  EXPECT_EQ(LogEntries(s), 0);
  EXPECT_EQ(s.nodesBuilt(), 2);
  EXPECT_FALSE(s.ended());
}

TEST(ErrorHandler, PortThatStaysTakenMeetsTheRealCountsAndEndsAfterTheRestartLimit) {
  sim::Sim s;
  WriteCalls(s, 7);
  s.line.failOpenCode = host::code::kUnableToOpen;
  s.Start();
  EXPECT_EQ(s.RunUntilExit(600), kErrorEndCode) << s.diagnostics.str();
  // Each run retries, then logs and asks for a restart; the limit's short run ends.
  EXPECT_EQ(s.nodesBuilt(), kRestartLimit);
  EXPECT_EQ(LogEntries(s), kRestartLimit);
  EXPECT_NE(s.diagnostics.str().find("restarted within 60 s of their start"), std::string::npos);
  EXPECT_EQ(MarkerText(s), "Hi there!");
}

TEST(ErrorHandler, PortThatCannotOpenEarlyInTheDayEndsLoggedWithItsOwnCode) {
  for (int calls : {0, 1}) {
    sim::Sim s;
    WriteCalls(s, calls);
    s.line.failOpenCode = host::code::kUnableToOpen;
    s.Start();
    EXPECT_EQ(s.RunUntilExit(60), kErrorEndCode) << calls;
    EXPECT_EQ(LogEntries(s), 1) << calls;
    EXPECT_NE(s.ReadFile("LOGS\\ERROR.LOG").find("Unable to open port or file."),
              std::string::npos);
    EXPECT_TRUE(s.ScreenShows("ERROR= 64"));
    EXPECT_EQ(s.nodesBuilt(), 1);
    EXPECT_NE(s.diagnostics.str().find(
                  "quorven: node 1: ended by error 64 before the day's second call, without a "
                  "retry (Unable to open port or file.); exit code 75"),
              std::string::npos)
        << s.diagnostics.str();
  }
}

TEST(ErrorHandler, DtrBackAtTheSecondLookEndsWithZero) {
  sim::Sim s;
  Node& node = s.DirectNode();
  node.startup().Initialise();
  s.marker.Write("QUORVEN");
  // Dropped for the loop's own test, raised again for the look after it.
  bool dropped = false;
  s.line.onSignals = [&] {
    s.line.SetDtr(dropped);
    dropped = true;
  };
  try {
    node.loop().Run();
    ADD_FAILURE() << "the loop returned";
  } catch (const common::ProgramExit& end) {
    EXPECT_EQ(end.code, 0);
  }
  EXPECT_FALSE(s.ScreenShows("Lost DTR Status!"));
  EXPECT_EQ(MarkerText(s), "Hi there!");
}

TEST(ErrorHandler, FailuresWhileHandlingGoToStandardErrorAndTheTableGoesOn) {
  sim::Sim s;
  WriteCalls(s, 4);
  ASSERT_TRUE(StartIdle(s, "/B"));
  // Nothing can be written at all: not the counts, not the log.
  s.files.Fail(Op::kOpen, 1, ENOSPC, true);
  s.modem.Ring();
  ASSERT_TRUE(
      s.RunUntil([&] { return s.nodesBuilt() == 2 && s.ScreenShows("Modem Activity:"); }, 120));
  EXPECT_FALSE(s.ended());
  EXPECT_FALSE(s.Exists("LOGS\\ERROR.LOG"));
  EXPECT_NE(s.diagnostics.str().find("could not be logged in LOGS\\ERROR.LOG"), std::string::npos)
      << s.diagnostics.str();
}

}  // namespace
}  // namespace quorven::frontend

namespace quorven::frontend {
namespace {

TEST(ConsoleLoss, LoggedOnceAndTheNodeGoesOnAnsweringAcrossARestart) {
  sim::Sim s;
  ASSERT_TRUE(StartIdle(s));
  s.console.gone = true;
  s.RunFor(5);
  EXPECT_EQ(LogEntries(s), 1);
  EXPECT_EQ(s.ReadFile("LOGS\\ERROR.LOG").rfind("ERROR 68 occured on ", 0), 0u);
  EXPECT_NE(s.diagnostics.str().find("running without a screen"), std::string::npos);
  s.modem.Ring();
  ASSERT_TRUE(s.RunUntilCallerReceived("Your Choice?", 60));
  s.modem.CallerHangsUp();
  s.RunFor(15);
  // A restart (DTR lost) does not log the loss again.
  s.line.SetDtr(false);
  ASSERT_TRUE(
      s.RunUntil([&] { return s.nodesBuilt() == 2 && s.ScreenShows("Modem Activity:"); }, 60));
  s.RunFor(10);
  EXPECT_EQ(LogEntries(s), 1);
  EXPECT_FALSE(s.ended());
}

}  // namespace
}  // namespace quorven::frontend

namespace quorven::frontend {
namespace {

TEST(StopSignal, EndsInOrderWithZeroAndNoMarker) {
  sim::Sim s;
  ASSERT_TRUE(StartIdle(s));
  ASSERT_EQ(MarkerText(s).substr(0, 7), "QUORVEN");
  s.stopSignal = true;
  EXPECT_EQ(s.RunUntilExit(5), 0);
  EXPECT_EQ(MarkerText(s), "Hi there!");
  EXPECT_FALSE(s.Exists("LOGS\\ERROR.LOG"));
}

}  // namespace
}  // namespace quorven::frontend
