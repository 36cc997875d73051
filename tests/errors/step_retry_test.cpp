// The steps the error handler retries, each met by a real failure of the host's
// interfaces: a retry never runs a board twice, never counts a call twice and never
// shows the caller the same thing again.
#include <gtest/gtest.h>

#include "frontend/errors/error_handler.h"
#include "tests/caller/caller_rig.h"

namespace quorven::frontend {
namespace {

using caller_test::CallerRig;

int Entries(const sim::Sim& s) {
  const std::string log = s.ReadFile("LOGS\\ERROR.LOG");
  int n = 0;
  for (size_t at = log.find("ERROR "); at != std::string::npos; at = log.find("ERROR ", at + 1))
    ++n;
  return n;
}

// The terminal cannot be handed to the board the first time: the batch run is the step
// retried, so the board runs once and the call is counted once.
TEST(StepRetry, BatchRunWhoseHandOverFailsOnceRunsTheBoardOnceAndCountsOnce) {
  CallerRig s;
  s.WriteFile("DATA\\QUORVEN.DAT", "12-22-2026\r\n3\r\n0\r\n");
  s.WriteFile("BAT\\BBS1.BAT", "exit 0\n");
  s.children.onRun = [&](const host::ChildRequest&) {
    s.modem.CallerHangsUp();
    return 0;
  };
  ASSERT_TRUE(s.Boot());
  ASSERT_TRUE(s.CallAndReachMenu());
  s.line.failChildSessions = 1;
  s.modem.CallerSends("1");
  ASSERT_TRUE(s.RunUntil([&] { return !s.children.requests.empty(); }, 30));
  ASSERT_TRUE(s.BackToIdle());
  s.RunFor(5);
  EXPECT_EQ(s.children.requests.size(), 1u);
  EXPECT_EQ(s.line.childSessions, 1);
  EXPECT_EQ(s.ReadFile("DATA\\QUORVEN.DAT"), "12-22-2026\r\n4\r\n0\r\n");
  EXPECT_EQ(s.Count("Loading..."), 1);
  EXPECT_EQ(Entries(s), 0);
  EXPECT_EQ(s.nodesBuilt(), 1);
}

// The child runner fails after the board has run: the retry of the batch run does not
// start the board again, and the node goes on from after it.
TEST(StepRetry, ABoardThatRanIsNeverStartedAgainByTheRetry) {
  CallerRig s;
  s.WriteFile("DATA\\QUORVEN.DAT", "12-22-2026\r\n3\r\n0\r\n");
  s.WriteFile("BAT\\BBS1.BAT", "exit 0\n");
  s.children.onRun = [&](const host::ChildRequest&) -> int {
    s.modem.CallerHangsUp();
    throw host::HostError(57, "the child runner lost its child");
  };
  ASSERT_TRUE(s.Boot());
  ASSERT_TRUE(s.CallAndReachMenu());
  s.modem.CallerSends("1");
  ASSERT_TRUE(s.RunUntil([&] { return !s.children.requests.empty(); }, 30));
  ASSERT_TRUE(s.BackToIdle());
  s.RunFor(5);
  EXPECT_EQ(s.children.requests.size(), 1u);
  EXPECT_EQ(s.ReadFile("DATA\\QUORVEN.DAT"), "12-22-2026\r\n4\r\n0\r\n");
  EXPECT_EQ(Entries(s), 0);  // the first error of the run, retried silently
  EXPECT_FALSE(s.ended());
}

// The line fails while the caller's choice is shown: the menu pass is the step, so the
// retry reads a new choice. Retrying anything larger would start the session again and
// show the caller the menu a second time.
TEST(StepRetry, MenuPassRetryKeepsTheSessionAndShowsNothingAgain) {
  CallerRig s;
  s.WriteFile("DATA\\QUORVEN.DAT", "12-22-2026\r\n3\r\n0\r\n");
  ASSERT_TRUE(s.Boot());
  ASSERT_TRUE(s.CallAndReachMenu());
  ASSERT_EQ(s.Count("Available options are:"), 1);
  // The next write of the built-in menu fails as a broken line does.
  auto modemSees = s.line.onWrite;
  bool failed = false;
  s.line.onWrite = [&](const std::string& bytes) {
    if (!failed && bytes.find("Available options are:") != std::string::npos) {
      failed = true;
      throw host::HostError(host::code::kDeviceIo, "line write failed");
    }
    modemSees(bytes);
  };
  s.modem.CallerSends("?");
  s.RunFor(10);
  EXPECT_TRUE(failed);
  EXPECT_TRUE(s.modem.connected());
  EXPECT_EQ(s.Count("Available options are:"), 1);
  EXPECT_EQ(Entries(s), 0);
  EXPECT_EQ(s.nodesBuilt(), 1);
  // Still in the same session: the next choice is acted on.
  s.modem.CallerSends("?");
  EXPECT_TRUE(s.RunUntil([&] { return s.Count("Available options are:") == 2; }, 10));
}

}  // namespace
}  // namespace quorven::frontend
