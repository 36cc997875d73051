// The configuration screen for a sysop calling in: the caller's terminal (libvterm)
// shows what the console shows, the caller's keys work as the console's do, the
// password stays masked at both ends, Q brings the menu back on the new values, and a
// caller who drops leaves the file and the running node as they were.
#include <gtest/gtest.h>

#include "tests/configscreen/config_rig.h"

namespace quorven::configscreen_test {
namespace {

using caller_test::kPrompt;

// Booted, called, logged in as the sysop and at the screen's prompt.
bool AtScreenAsCaller(ConfigRig& s) {
  return s.Boot() && s.CallAndReachMenu() && s.OpenAsCaller() &&
         s.RunUntil([&] { return s.AtCommand(); }, 5);
}

// A command from the caller; true once the screen is drawn again.
bool CallerCommand(ConfigRig& s, const std::string& keys) {
  return s.CallerTypes(keys, "Command? ");
}

TEST(ConfigScreenCaller, CallerSeesTheScreenTheConsoleShows) {
  ConfigRig s;
  ASSERT_TRUE(AtScreenAsCaller(s));
  EXPECT_TRUE(CallerSeesTheConsoleScreen(s, 22));
  EXPECT_TRUE(s.Running().term.ansiCaller);
  // A switch and an edit redraw it at the caller's end too.
  ASSERT_TRUE(CallerCommand(s, "2"));
  ASSERT_TRUE(s.CallerTypes("k", "Change to: "));
  s.modem.TakeCallerReceived();
  s.modem.CallerSends("Far Board\r");
  ASSERT_TRUE(s.RunUntilCallerReceived("Command? "));
  ASSERT_TRUE(s.RunUntil([&] { return s.AtCommand(); }, 5));
  EXPECT_EQ(s.TextAt(14, 19, 9), "Far Board");
  EXPECT_EQ(s.TextAt(5, 63, 8), "Disabled");
  EXPECT_TRUE(CallerSeesTheConsoleScreen(s, 22));
}

TEST(ConfigScreenCaller, LowerCaseKeysFromTheCallerActAsCapitals) {
  ConfigRig s;
  ASSERT_TRUE(AtScreenAsCaller(s));
  ASSERT_TRUE(s.CallerTypes("a", "Change to: "));
  s.modem.TakeCallerReceived();
  s.modem.CallerSends("Carol\r");
  ASSERT_TRUE(s.RunUntilCallerReceived("Command? "));
  ASSERT_TRUE(s.RunUntil([&] { return s.AtCommand(); }, 5));
  EXPECT_EQ(s.TextAt(4, 19, 5), "Carol");
  ASSERT_TRUE(s.CallerTypes("r", "Change to: "));
  s.modem.CallerSends("Arcade\r");
  ASSERT_TRUE(s.RunUntil([&] { return s.AtCommand(); }, 5));
  EXPECT_EQ(s.TextAt(19, 19, 6), "Arcade");
  // An unlisted key from the caller beeps at the console only.
  const size_t notes = s.speaker.notes.size();
  ASSERT_TRUE(CallerCommand(s, "z"));
  EXPECT_EQ(s.speaker.notes.size(), notes + 1);
  EXPECT_FALSE(s.Received("\a"));
}

TEST(ConfigScreenCaller, QSavesAndBringsTheMenuBackOnTheNewValues) {
  ConfigRig s;
  ASSERT_TRUE(AtScreenAsCaller(s));
  ASSERT_TRUE(s.CallerTypes("i", "Change to: "));
  s.modem.TakeCallerReceived();
  s.modem.CallerSends("pw2\r");
  ASSERT_TRUE(s.RunUntilCallerReceived("Command? "));
  // Masked at both ends.
  EXPECT_TRUE(s.Received("***"));
  EXPECT_FALSE(s.Received("pw2"));
  EXPECT_FALSE(s.ScreenShows("pw2"));
  ASSERT_TRUE(s.CallerTypes("a", "Change to: "));
  s.modem.CallerSends("Sam Remote\r");
  ASSERT_TRUE(s.RunUntil([&] { return s.AtCommand(); }, 5));
  ASSERT_TRUE(s.CallerTypes("Q", kPrompt));
  EXPECT_TRUE(s.modem.connected());
  const auto lines = s.FileLines();
  ASSERT_EQ(lines.size(), 17u);
  EXPECT_EQ(lines[0], "Sam Remote");
  EXPECT_EQ(lines[8].substr(0, 3), "$y$");
  auto& node = s.Running();
  EXPECT_EQ(node.st.settings.sysopName, "Sam Remote");
  EXPECT_FALSE(node.st.idle.localScreenActive);
  // Back in the menu the caller is timed out again like any other.
  EXPECT_TRUE(node.timerOn());
  // The new name and password let the sysop in again; the old password does not.
  ASSERT_TRUE(s.Send("S", "Enter Sysop name:"));
  s.modem.CallerSends("Sam Remote\r");
  ASSERT_TRUE(s.RunUntilCallerReceived("Enter Password:"));
  s.modem.TakeCallerReceived();
  s.modem.CallerSends("pw2\r");
  ASSERT_TRUE(s.RunUntilCallerReceived("Command? "));
  EXPECT_FALSE(s.Received("Incorrect Response.."));
}

TEST(ConfigScreenCaller, CallerDroppingLeavesTheFileAndTheNodeAsTheyWere) {
  struct Case {
    const char* name;
    bool midEdit;
  } cases[] = {{"drops while an entry waits", true}, {"drops at the command prompt", false}};
  for (const auto& c : cases) {
    ConfigRig s;
    const std::string before = s.ReadFile(kConfigFile);
    ASSERT_TRUE(AtScreenAsCaller(s)) << c.name;
    // An edit finished before the drop, another one begun when the drop comes.
    ASSERT_TRUE(s.CallerTypes("j", "Change to: ")) << c.name;
    s.modem.CallerSends("Lost Board\r");
    ASSERT_TRUE(s.RunUntil([&] { return s.AtCommand(); }, 5)) << c.name;
    ASSERT_TRUE(CallerCommand(s, "3")) << c.name;
    if (c.midEdit) {
      ASSERT_TRUE(s.CallerTypes("b", "Change to: ")) << c.name;
      s.modem.CallerSends("Half");
      s.RunFor(1);
    }
    s.modem.CallerHangsUp();
    ASSERT_TRUE(s.BackToIdle()) << c.name;
    EXPECT_EQ(s.ReadFile(kConfigFile), before) << c.name;
    auto& node = s.Running();
    EXPECT_EQ(node.config[common::cfg::kBbs1Name], "Test BBS") << c.name;
    EXPECT_EQ(node.config[common::cfg::kSystemName], "Test BBS") << c.name;
    EXPECT_FALSE(node.st.idle.localScreenActive) << c.name;
    EXPECT_TRUE(node.st.line.receiveArmed) << c.name;
    EXPECT_EQ(s.TextAt(10, 35, 9), "Test BBS:") << c.name;
    // A switch changes the node at once, saved or not.
    EXPECT_FALSE(node.st.switches.bbs2Enabled) << c.name;
  }
}

TEST(ConfigScreenCaller, SilentCallerLeavesTheScreenUnsavedAndIsTimedOutInTheMenu) {
  ConfigRig s;
  const std::string before = s.ReadFile(kConfigFile);
  ASSERT_TRUE(AtScreenAsCaller(s));
  ASSERT_TRUE(s.CallerTypes("j", "Change to: "));
  s.modem.CallerSends("Idle Board\r");
  ASSERT_TRUE(s.RunUntil([&] { return s.AtCommand(); }, 5));
  // The command prompt waits the caller time-out (120 s here), not for ever.
  s.RunFor(110);
  EXPECT_TRUE(s.Running().st.idle.localScreenActive);
  ASSERT_TRUE(s.RunUntil([&] { return !s.Running().st.idle.localScreenActive; }, 20));
  EXPECT_TRUE(s.modem.connected());
  EXPECT_TRUE(s.Running().timerOn());
  // Back in the menu, the inactivity timer hangs the silent caller up.
  EXPECT_TRUE(s.BackToIdle(150));
  EXPECT_EQ(s.ReadFile(kConfigFile), before);
  EXPECT_EQ(s.Running().config[common::cfg::kBbs1Name], "Test BBS");
}

TEST(ConfigScreenCaller, CallerWithoutTheSysopLoginNeverReachesTheScreen) {
  ConfigRig s;
  ASSERT_TRUE(s.Boot());
  ASSERT_TRUE(s.CallAndReachMenu());
  ASSERT_TRUE(s.Send("S", "Enter Sysop name:"));
  s.modem.CallerSends("Sam Sysop\r");
  ASSERT_TRUE(s.RunUntilCallerReceived("Enter Password:"));
  s.modem.CallerSends("wrong\r");
  ASSERT_TRUE(s.RunUntilCallerReceived("Incorrect Response.."));
  s.RunFor(2);
  EXPECT_FALSE(s.Received("Configuration"));
  EXPECT_FALSE(s.ScreenShows("Command? "));
}

}  // namespace
}  // namespace quorven::configscreen_test
