// The setup program's screens, cell by cell against stored snapshots: the title after
// its dots, the status screen with two steps done, the warning about an existing file,
// and the error screen of a change of name that finds its destination taken.
#include <gtest/gtest.h>

#include "setup/screens.h"
#include "tests/setup/setup_rig.h"
#include "tests/sim/golden.h"

namespace quorven::setup {
namespace {

using testing::SetupRig;

TEST(SetupScreens, TitleAfterTheDots) {
  SetupRig rig;
  const auto start = rig.clock.NowMs();
  ShowTitle(rig.term);
  // 25 dots 0.07 s apart, then 3 s.
  EXPECT_EQ(rig.clock.NowMs() - start, 25 * 70 + 3000);
  EXPECT_TRUE(sim::MatchesGolden(rig.screen, "setup_title",
                                 "Setup title: the small logo and the box after 25 dots"));
}

TEST(SetupScreens, StatusScreenWithTwoStepsDone) {
  SetupRig rig;
  ShowSetupStatus(rig.term, {true, true, false, false});
  EXPECT_TRUE(sim::MatchesGolden(rig.screen, "setup_status",
                                 "Setup status: sub-directories and configuration done"));
}

TEST(SetupScreens, PreviousFileWarningBeforeTheAnswer) {
  SetupRig rig;
  rig.Write("NODE2.CFG", "old\r\n");
  bool answered = false;
  rig.clock.sleepHook = [&](std::int64_t deadline) {
    // The warning waits for its key: the screen as the sysop sees it, then N.
    if (!answered) {
      EXPECT_TRUE(sim::MatchesGolden(rig.screen, "setup_previous",
                                     "Setup: NODE2.CFG found, waiting at Continue Y/n ?"));
      // On row 24, so that a terminal of 24 rows shows the question too.
      EXPECT_EQ(rig.Row(24), "Continue Y/n ?");
      EXPECT_EQ(rig.screen.cursorRow(), 24);
      rig.console.Type("N");
      answered = true;
    }
    rig.clock.AdvanceTo(deadline);
  };
  EXPECT_EQ(RunSetupProgram(rig.term, "NODE2"), 0);
  EXPECT_EQ(rig.Read("NODE2.CFG"), "old\r\n");
}

TEST(SetupScreens, ErrorScreen) {
  SetupRig rig;
  rig.Write("QUORVEN.CFG", "old\r\n");
  rig.Write("BAT/BBS1.BAT", "there");
  rig.Write("BBS1.BAT", "here");
  ASSERT_EQ(rig.Run("", {{"Continue Y/n ?", "Y"}}), 200);
  EXPECT_TRUE(sim::MatchesGolden(rig.screen, "setup_error",
                                 "Setup error: BAT\\BBS1.BAT was there already"));
}

}  // namespace
}  // namespace quorven::setup
