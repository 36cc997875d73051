// The real quorven binary in a pseudo-terminal, its screen decoded by libvterm: the
// usage screen, missing files, the running marker.
#include <gtest/gtest.h>

#include "e2e/installation.h"
#include "e2e/support/headless_process.h"

namespace quorven::e2e {
namespace {

std::string MarkerText(host::FileMarker marker, size_t n) {
  const auto area = marker.Read();
  return std::string(area.begin(), area.begin() + static_cast<long>(n));
}

TEST(StartupE2E, UsageScreenInItsColoursAndExit0) {
  Installation inst;
  PtyScreen t(inst.Launch({"/?"}));
  const auto status = t.WaitExit(10s);
  ASSERT_TRUE(status) << t.Dump();
  EXPECT_EQ(status->code, 0);
  t.WaitQuiet();
  // Written from row 15, the 22 lines scroll up to leave the last on row 24; the rows
  // stay readable on the terminal after the program ends.
  ASSERT_TRUE(t.Contains("Inter-Quorven")) << t.Dump();
  int title = 0;
  for (int r = 1; r <= 25; ++r) {
    if (t.RowText(r) == "Inter-Quorven") title = r;
  }
  ASSERT_GT(title, 0) << t.Dump();
  EXPECT_EQ(t.RowText(title + 1), "Usage:");
  EXPECT_EQ(t.Cell(title, 1).pcFg(), 9);
  EXPECT_EQ(t.Cell(title + 1, 1).pcFg(), 15);
  EXPECT_EQ(t.Cell(title + 2, 7).pcFg(), 14);
  EXPECT_EQ(t.RowText(title + 21), "/? Shows this screen");
  EXPECT_EQ(t.Cell(title + 21, 1).pcFg(), 7);
  EXPECT_EQ(MarkerText(inst.Marker(), 9), "Hi there!");
}

// Run without a terminal (piped, or as a service), the usage screen is the answer and
// goes to standard output as text.
TEST(StartupE2E, UsageWithoutATerminalIsPrintedOnStandardOutput) {
  for (const bool serviceConsole : {false, true}) {
    SCOPED_TRACE(serviceConsole ? "QUORVEN_CONSOLE=headless" : "pipes only");
    Installation inst;
    LaunchOptions o = inst.Launch({"/?"});
    if (serviceConsole) o.env.push_back({"QUORVEN_CONSOLE", "headless"});
    HeadlessProcess run(o);
    ASSERT_EQ(run.WaitExit(10s), 0) << run.error();
    const std::string& out = run.output();
    EXPECT_EQ(out.rfind("Inter-Quorven\nUsage:\n", 0), 0u) << out;
    EXPECT_NE(out.find("\n/? Shows this screen\n"), std::string::npos) << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    EXPECT_EQ(MarkerText(inst.Marker(), 9), "Hi there!");
  }
}

TEST(StartupE2E, MissingConfigurationFile) {
  struct Case {
    std::vector<std::string> args;
    const char* text;
  } cases[] = {{{}, "QUORVEN.CFG is missing!"}, {{"3"}, "NODE3.CFG is missing!"}};
  for (const auto& c : cases) {
    Installation inst(false);
    PtyScreen t(inst.Launch(c.args));
    const auto status = t.WaitExit(10s);
    ASSERT_TRUE(status) << t.Dump();
    EXPECT_EQ(status->code, 0);
    t.WaitQuiet();
    EXPECT_TRUE(t.Contains(c.text)) << t.Dump();
    EXPECT_TRUE(t.Contains("╒═══")) << t.Dump();  // in the notice box
  }
}

TEST(StartupE2E, SecondStartWhileRunningEndsWith255) {
  Installation inst;
  auto marker = inst.Marker();
  // Set and owned by a process that is alive: this test.
  marker.Write("QUORVEN");
  marker.Claim();
  const auto before = marker.Read();
  PtyScreen t(inst.Launch());
  const auto status = t.WaitExit(10s);
  ASSERT_TRUE(status) << t.Dump();
  EXPECT_EQ(status->code, 255);
  t.WaitQuiet();
  EXPECT_TRUE(t.Contains("Quorven is already running!")) << t.Dump();
  EXPECT_EQ(marker.Read(), before);
}

TEST(StartupE2E, RunningNodeHoldsTheMarkerAndClearLeavesNone) {
  Installation inst;
  {
    PtyScreen t(inst.Launch());
    ASSERT_TRUE(t.WaitForText("Modem Activity:", 10s)) << t.Dump();
    EXPECT_EQ(MarkerText(inst.Marker(), 7), "QUORVEN");
    PtyScreen second(inst.Launch());
    const auto status = second.WaitExit(10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 255);
    t.Type("Q");
    ASSERT_TRUE(t.WaitExit(10s)) << t.Dump();
  }
  {
    PtyScreen t(inst.Launch({"/CLEAR"}));
    ASSERT_TRUE(t.WaitForText("Modem Activity:", 10s)) << t.Dump();
    EXPECT_EQ(MarkerText(inst.Marker(), 9), "Hi there!");
  }
}

}  // namespace
}  // namespace quorven::e2e
