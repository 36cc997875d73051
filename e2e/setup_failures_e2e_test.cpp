// The real quorven-setup where its surroundings fail or fall short: a working directory
// removed under it, and a terminal of 24 rows.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/installation.h"

namespace quorven::e2e {
namespace {

TEST(SetupE2E, RemovedWorkingDirectoryIsSaidNotAnAbort) {
  Installation inst(false);
  const auto gone = inst.home() / "gone";
  std::filesystem::create_directory(gone);
  LaunchOptions o = inst.Launch();
  o.argv = {"/bin/sh", "-c",          "cd \"$1\" && rmdir \"$1\" && exec \"$2\"",
            "sh",      gone.string(), QUORVEN_SETUP_BINARY};
  PtyScreen t(o);
  const auto status = t.WaitExit(10s);
  ASSERT_TRUE(status) << t.Dump();
  EXPECT_EQ(status->signal, 0) << t.Dump();
  EXPECT_EQ(status->code, 200) << t.Dump();
  t.WaitQuiet();
  EXPECT_TRUE(t.ContainsWrapped("quorven-setup: ")) << t.Dump();
  EXPECT_TRUE(t.ContainsWrapped("No such file or directory")) << t.Dump();
  EXPECT_FALSE(std::filesystem::exists(gone));
}

// The question about an existing file is answered on the terminal's last row.
TEST(SetupE2E, ContinueQuestionShowsOnATerminalOf24Rows) {
  Installation inst(false);
  std::ofstream(inst.home() / "QUORVEN.CFG", std::ios::binary) << "old\r\n";
  LaunchOptions o = inst.Launch();
  o.argv = {QUORVEN_SETUP_BINARY};
  o.rows = 24;
  PtyScreen t(o);
  ASSERT_TRUE(t.WaitForRowText(24, "Continue Y/n ?", 10s)) << t.Dump();
  t.Type("N");
  const auto status = t.WaitExit(10s);
  ASSERT_TRUE(status) << t.Dump();
  EXPECT_EQ(status->code, 0);
}

}  // namespace
}  // namespace quorven::e2e
