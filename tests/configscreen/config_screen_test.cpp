// The configuration screen at the console: the screen against its stored snapshots,
// the switches, the field keys, the password entry, the save on Q and the node running
// on the saved values afterwards.
#include "frontend/configscreen/config_screen.h"

#include <gtest/gtest.h>

#include "frontend/line/wait_loop.h"
#include "tests/configscreen/config_rig.h"
#include "tests/sim/golden.h"

namespace quorven::configscreen_test {
namespace {

using host::MakeAttr;
using sim::Snapshot;

constexpr char kGolden[] = "config_screen";
constexpr char kGoldenToggled[] = "config_screen_toggled";

TEST(ConfigScreen, KnownConfigurationMatchesTheStoredSnapshot) {
  ConfigRig s;
  ASSERT_TRUE(s.OpenLocally());
  EXPECT_TRUE(sim::MatchesGolden(
      s.screen, kGolden,
      "Configuration screen: the test configuration, password set, default switches"));
}

TEST(ConfigScreen, TogglesOneToFiveMatchTheStoredSnapshot) {
  ConfigRig s;
  s.WriteFile("BAT\\KEYWORD.BAT", "exit 0\r\n");
  ASSERT_TRUE(s.OpenLocally());
  for (const char* key : {"1", "2", "3", "4", "5"}) ASSERT_TRUE(s.Command(key)) << key;
  EXPECT_TRUE(sim::MatchesGolden(
      s.screen, kGoldenToggled,
      "Configuration screen after 1 to 5: BBSDown, both boards disabled, keyword access "
      "on, screen saver locked"));
  // Only the switches changed.
  Snapshot expected = sim::LoadGolden(kGolden);
  expected.Put(4, 61, "BBSDown  ", MakeAttr(11, 0));
  expected.Put(5, 63, "Disabled", MakeAttr(12, 1));
  expected.Put(6, 63, "Disabled", MakeAttr(12, 1));
  expected.Put(7, 71, "On ", MakeAttr(12, 0));
  expected.Put(8, 68, " Locked  ", MakeAttr(12, 0));
  EXPECT_TRUE(sim::SameScreen(Snapshot::Of(s.screen), expected));
  const auto& st = s.Running().st;
  EXPECT_EQ(st.switches.bbsDownMode, 1);
  EXPECT_FALSE(st.switches.bbs1Enabled);
  EXPECT_FALSE(st.switches.bbs2Enabled);
  EXPECT_EQ(st.switches.keywordAccessOn, 1);
  EXPECT_TRUE(st.idle.screenSaverLocked);
}

}  // namespace
}  // namespace quorven::configscreen_test
