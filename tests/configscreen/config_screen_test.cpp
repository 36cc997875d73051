// The configuration screen at the console: the screen against its stored snapshots,
// the switches, the field keys, the password entry, the save on Q and the node running
// on the saved values afterwards.
#include "frontend/configscreen/config_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "frontend/errors/error_handler.h"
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

// What the file holds after the keys, one case per edge of the command loop.
struct SavedCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> edits;  // key, answer
  int line;
  const char* saved;
};

TEST(ConfigScreen, FieldKeysChangeTheirLinesAndQSavesThem) {
  const SavedCase cases[] = {
      {"A then Escape empties the sysop name", {{"A", "\x1b"}}, 1, ""},
      {"Enter alone keeps the value", {{"B", "\r"}}, 2, "Test BBS"},
      {"a typed answer replaces it", {{"B", "New Board\r"}}, 2, "New Board"},
      {"Escape after typing keeps what was typed", {{"B", "Hal\x1b"}}, 2, "Hal"},
      {"a lower-case a acts as A", {{"a", "Alice\r"}}, 1, "Alice"},
      {"R edits the door name like P", {{"R", "Games\r"}}, 16, "Games"},
      {"P edits the door name", {{"P", "Arcade\r"}}, 16, "Arcade"},
      {"the later edit of one line wins", {{"P", "One\r"}, {"r", "Two\r"}}, 16, "Two"},
      {"a comma, a quote and a leading blank are refused",
       {{"K", " Big, \"Board\"\r"}},
       11,
       "Big Board"},
      {"a value stops at the field's length", {{"D", "23\r"}}, 4, "2"},
      {"the user time-out", {{"H", "60\r"}}, 8, "60"},
  };
  for (const auto& c : cases) {
    ConfigRig s;
    ASSERT_TRUE(s.OpenLocally()) << c.name;
    for (const auto& [key, answer] : c.edits) ASSERT_TRUE(s.Edit(key, answer)) << c.name;
    ASSERT_TRUE(s.Quit()) << c.name;
    bool crlf = false;
    const auto lines = s.FileLines(&crlf);
    ASSERT_EQ(lines.size(), 17u) << c.name;
    EXPECT_TRUE(crlf) << c.name;
    EXPECT_EQ(lines[c.line - 1], c.saved) << c.name;
  }
}

TEST(ConfigScreen, EditedValueShowsAtItsRowBeforeQ) {
  ConfigRig s;
  ASSERT_TRUE(s.OpenLocally());
  ASSERT_TRUE(s.Edit("R", "Games\r"));
  EXPECT_EQ(s.TextAt(19, 1, 23), " P) Door Name:    Games");
  EXPECT_EQ(s.AttrAt(19, 19), MakeAttr(11, 0));
  ASSERT_TRUE(s.Edit("a", "Alice\r"));
  EXPECT_EQ(s.TextAt(4, 1, 23), " A) Sysop Name:   Alice");
  // Nothing reaches the file or the running node before Q.
  EXPECT_EQ(s.FileLines()[0], "Sam Sysop");
  EXPECT_EQ(s.Running().config[common::cfg::kSysopName], "Sam Sysop");
}

// The sysop detaches at the command prompt or in the middle of an entry: nobody can
// press Q any more, so the screen is left unsaved and the node goes back to its calls.
TEST(ConfigScreen, SysopWhoDetachesLeavesTheScreenUnsavedAndTheNodeIdle) {
  for (const bool inEntry : {false, true}) {
    ConfigRig s;
    ASSERT_TRUE(s.OpenLocally()) << inEntry;
    ASSERT_TRUE(s.Edit("a", "Alice\r")) << inEntry;
    if (inEntry) {
      s.Type("B");
      ASSERT_TRUE(s.RunUntil([&] { return s.AtEntry(); }, 5)) << inEntry;
    }
    s.console.headless = true;
    ASSERT_TRUE(s.RunUntilScreenShows("Modem Activity:", 10)) << inEntry << s.ScreenText();
    EXPECT_EQ(s.FileLines()[0], "Sam Sysop") << inEntry;
    EXPECT_EQ(s.Running().config[common::cfg::kSysopName], "Sam Sysop") << inEntry;
  }
}

TEST(ConfigScreen, EntryPromptAndFieldStandBelowTheCommandPrompt) {
  ConfigRig s;
  ASSERT_TRUE(s.OpenLocally());
  s.Type("B");
  ASSERT_TRUE(s.RunUntil([&] { return s.AtEntry(); }, 5));
  EXPECT_EQ(s.Row(22), "Command? Change to:");
  EXPECT_EQ(s.AttrAt(22, 10), MakeAttr(15, 0));
  // A 30-character field in 13 on 1, the cursor at its start.
  EXPECT_EQ(s.AttrAt(23, 1), MakeAttr(13, 1));
  EXPECT_EQ(s.AttrAt(23, 30), MakeAttr(13, 1));
  EXPECT_EQ(s.AttrAt(23, 31), MakeAttr(7, 0));
  EXPECT_EQ(s.screen.cursorRow(), 23);
  EXPECT_EQ(s.screen.cursorCol(), 1);
  s.Type("\r");
  EXPECT_TRUE(s.RunUntil([&] { return s.AtCommand(); }, 5));
}

TEST(ConfigScreen, BothBoardsOffShowBbsDownWhateverTheModeKeySays) {
  ConfigRig s;
  ASSERT_TRUE(s.OpenLocally());
  ASSERT_TRUE(s.Command("2"));
  EXPECT_EQ(s.TextAt(4, 61, 9), "Intercept");
  ASSERT_TRUE(s.Command("3"));
  EXPECT_EQ(s.TextAt(4, 61, 9), "BBSDown  ");
  EXPECT_EQ(s.Running().st.switches.bbsDownMode, 1);
  // 1 turns the mode to Intercept, but the drawing puts it back while both are off.
  ASSERT_TRUE(s.Command("1"));
  EXPECT_EQ(s.TextAt(4, 61, 9), "BBSDown  ");
  // One board on again: the mode key works again.
  ASSERT_TRUE(s.Command("3"));
  ASSERT_TRUE(s.Command("1"));
  EXPECT_EQ(s.TextAt(4, 61, 9), "Intercept");
  EXPECT_EQ(s.TextAt(6, 63, 8), "Enabled ");
  EXPECT_EQ(s.TextAt(5, 63, 8), "Disabled");
}

TEST(ConfigScreen, UnlistedKeysBeepOnceAndRedraw) {
  for (const char* key : {"C", "Z", "6", "0", "?", "\r", "\x1b", " "}) {
    ConfigRig s;
    ASSERT_TRUE(s.OpenLocally());
    // A mark the redraw must wipe out.
    s.screen.Put(24, 40, 'X', MakeAttr(12, 0));
    const size_t notes = s.speaker.notes.size();
    ASSERT_TRUE(s.Command(key)) << key;
    EXPECT_EQ(s.speaker.notes.size(), notes + 1) << key;
    EXPECT_TRUE(sim::SameScreen(Snapshot::Of(s.screen), sim::LoadGolden(kGolden))) << key;
  }
}

TEST(ConfigScreen, ExtendedKeyBeepsLikeAnyOtherKey) {
  ConfigRig s;
  ASSERT_TRUE(s.OpenLocally());
  const size_t notes = s.speaker.notes.size();
  s.Press(host::KeyEvent::Extended(0x48));  // cursor up
  ASSERT_TRUE(s.RunUntil([&] { return s.AtCommand() && s.speaker.notes.size() > notes; }, 5));
  EXPECT_EQ(s.speaker.notes.size(), notes + 1);
}

TEST(ConfigScreen, FunctionKeyPressedAtTheScreenRunsBeforeTheNextDrawing) {
  ConfigRig s;
  ASSERT_TRUE(s.OpenLocally());
  s.PressF(1);
  s.PressAlt('z');
  s.RunFor(1);
  // Held while the screen waits for its command.
  EXPECT_EQ(s.TextAt(5, 63, 8), "Enabled ");
  EXPECT_TRUE(s.Running().st.switches.bbs1Enabled);
  ASSERT_TRUE(s.Command("2"));
  // 2 switched the board off, then F1, held till now, on again before the drawing.
  EXPECT_TRUE(s.Running().st.switches.bbs1Enabled);
  EXPECT_TRUE(sim::SameScreen(Snapshot::Of(s.screen), sim::LoadGolden(kGolden)));
  EXPECT_FALSE(s.ScreenShows("<ALT>-Key Usage:"));  // no help screen over this one
  s.PressF(1);
  ASSERT_TRUE(s.Command("Z"));
  EXPECT_FALSE(s.Running().st.switches.bbs1Enabled);
  EXPECT_EQ(s.TextAt(5, 63, 8), "Disabled");
  EXPECT_FALSE(s.ScreenShows("Modem Activity:"));
}

TEST(ConfigScreen, KeywordSwitchWithoutTheBatchFileShowsTheMessageAndStaysOnTheScreen) {
  ConfigRig s;
  ASSERT_TRUE(s.OpenLocally());
  s.Type("4");
  ASSERT_TRUE(s.RunUntilScreenShows("BAT\\KEYWORD.BAT File is missing!", 5));
  ASSERT_TRUE(s.RunUntil([&] { return s.AtCommand(); }, 5));
  EXPECT_FALSE(s.ScreenShows("BAT\\KEYWORD.BAT File is missing!"));
  EXPECT_FALSE(s.ScreenShows("Modem Activity:"));  // no return to the idle screen
  EXPECT_EQ(s.TextAt(7, 71, 3), "Off");
  const auto& st = s.Running().st;
  EXPECT_EQ(st.switches.keywordAccessOn, 0);
  EXPECT_FALSE(st.line.receiveArmed);
  EXPECT_TRUE(st.idle.localScreenActive);
}

TEST(ConfigScreen, EntryDisarmsTheReceiveEventAndQGivesTheIdleScreenBack) {
  ConfigRig s;
  ASSERT_TRUE(s.Boot());
  ASSERT_TRUE(s.Running().st.line.receiveArmed);
  s.Type("S");
  ASSERT_TRUE(s.RunUntil([&] { return s.AtCommand(); }, 10));
  EXPECT_FALSE(s.Running().st.line.receiveArmed);
  EXPECT_FALSE(s.Running().timerOn());
  EXPECT_TRUE(s.Running().st.idle.localScreenActive);
  // A modem response meanwhile is not drawn over the screen.
  s.line.Receive("RING\r\n");
  s.RunFor(2);
  EXPECT_TRUE(sim::SameScreen(Snapshot::Of(s.screen), sim::LoadGolden(kGolden)));
  ASSERT_TRUE(s.Quit());
  EXPECT_FALSE(s.Running().st.idle.localScreenActive);
  EXPECT_TRUE(s.Running().st.line.receiveArmed);
  EXPECT_TRUE(s.ScreenShows("Modem Activity:"));
}

TEST(ConfigScreen, PasswordEntryIsMaskedAndSavedAsAVerifier) {
  ConfigRig s;
  ASSERT_TRUE(s.OpenLocally());
  s.Type("I");
  ASSERT_TRUE(s.RunUntil([&] { return s.AtEntry(); }, 5));
  s.Type("n3w pass");
  s.RunFor(1);
  EXPECT_EQ(s.Row(23), "********");
  EXPECT_FALSE(s.ScreenShows("n3w"));
  s.Type("\r");
  ASSERT_TRUE(s.RunUntil([&] { return s.AtCommand(); }, 5));
  EXPECT_EQ(s.Row(12), " I) KeyWord:      ********");
  EXPECT_FALSE(s.ScreenShows("n3w"));
  ASSERT_TRUE(s.Quit());
  const auto lines = s.FileLines();
  ASSERT_EQ(lines.size(), 17u);
  EXPECT_EQ(lines[8].substr(0, 3), "$y$");
  EXPECT_EQ(lines[8].find("n3w"), std::string::npos);
  common::ConfigLines loaded;
  loaded[common::cfg::kSystemPassword] = lines[8];
  EXPECT_TRUE(common::CheckPassword(loaded, "n3w pass"));
  EXPECT_FALSE(common::CheckPassword(loaded, "secret"));
  // The running node checks against the new password.
  EXPECT_TRUE(common::CheckPassword(s.Running().config, "n3w pass"));
}

TEST(ConfigScreen, PasswordEnterKeepsItAndEscapeRemovesIt) {
  struct Case {
    const char* answer;
    bool set;
    const char* row;
  } cases[] = {{"\r", true, " I) KeyWord:      ********"}, {"\x1b", false, " I) KeyWord:"}};
  for (const auto& c : cases) {
    ConfigRig s;
    ASSERT_TRUE(s.OpenLocally());
    ASSERT_TRUE(s.Edit("I", c.answer));
    EXPECT_EQ(s.Row(12), c.row);
    ASSERT_TRUE(s.Quit());
    const std::string saved = s.FileLines()[8];
    common::ConfigLines loaded;
    loaded[common::cfg::kSystemPassword] = saved;
    if (c.set) {
      // The plain-text password of the old file is kept, stored as its verifier now.
      EXPECT_EQ(saved.substr(0, 3), "$y$");
      EXPECT_TRUE(common::CheckPassword(loaded, "secret"));
    } else {
      EXPECT_EQ(saved, "");
    }
  }
}

TEST(ConfigScreen, QKeepsLinesThreeAndSeventeenAndDropsTheRest) {
  ConfigRig s;
  s.WriteConfig({{3, "reserved text"}, {17, "seventeen"}, {18, "eighteen"}, {19, "nineteen"}});
  ASSERT_TRUE(s.OpenLocally());
  EXPECT_FALSE(s.ScreenShows("reserved text"));
  EXPECT_FALSE(s.ScreenShows("seventeen"));
  ASSERT_TRUE(s.Edit("B", "Other BBS\r"));
  ASSERT_TRUE(s.Quit());
  bool crlf = false;
  const auto lines = s.FileLines(&crlf);
  ASSERT_EQ(lines.size(), 17u);
  EXPECT_TRUE(crlf);
  EXPECT_EQ(lines[1], "Other BBS");
  EXPECT_EQ(lines[2], "reserved text");
  EXPECT_EQ(lines[16], "seventeen");
}

TEST(ConfigScreen, AfterQTheNodeRunsOnTheNewValues) {
  ConfigRig s;
  ASSERT_TRUE(s.OpenLocally());
  const size_t opensBefore = s.line.opens.size();
  const std::pair<const char*, const char*> edits[] = {
      {"D", "2\r"},         {"E", "19200\r"},     {"L", "AT&F1\r"}, {"M", "ATA9\r"},
      {"N", "ATH9\r"},      {"H", "45\r"},        {"G", "3\r"},     {"J", "Fresh Board\r"},
      {"K", "Other One\r"}, {"A", "New Sysop\r"}, {"P", "Games\r"},
  };
  for (const auto& [key, answer] : edits) ASSERT_TRUE(s.Edit(key, answer)) << key;
  ASSERT_TRUE(s.Quit());
  auto& node = s.Running();
  const auto& set = node.st.settings;
  EXPECT_EQ(set.comPort, 2);
  EXPECT_EQ(set.maxBaud, "19200");
  EXPECT_EQ(set.modemInit, "AT&F1\r\n");
  EXPECT_EQ(set.modemAnswer, "ATA9\r\n");
  EXPECT_EQ(set.modemHangup, "ATH9\r\n");
  EXPECT_EQ(set.userTimeout, 45);
  EXPECT_EQ(node.term.inputIdleSeconds, 45);
  EXPECT_EQ(node.term.comPort, 2);
  EXPECT_EQ(set.screenSaverLimit, 180);
  EXPECT_EQ(set.sysopName, "New Sysop");
  EXPECT_EQ(set.doorName, "Games");
  // The line was opened again with the new port and speed, and the new modem
  // initialisation was sent on it.
  ASSERT_GT(s.line.opens.size(), opensBefore);
  EXPECT_EQ(s.line.opens.back(), "COM2:19200,N,8,1");
  EXPECT_EQ(node.st.line.comSpec, "COM2:19200,N,8,1");
  EXPECT_NE(std::find(s.modem.commands.begin(), s.modem.commands.end(), "AT&F1"),
            s.modem.commands.end());
  // The status screen shows the boards' new names.
  EXPECT_EQ(s.TextAt(10, 35, 12), "Fresh Board:");
  EXPECT_EQ(s.TextAt(11, 35, 10), "Other One:");
}

// The save on Q is a step of its own: a disk that is full once loses nothing (the
// retry saves the edit); one that stays full is logged and the program starts again,
// with the old file whole.
TEST(ConfigScreen, FailedSaveIsRetriedAsItsOwnStep) {
  for (const bool staysFull : {false, true}) {
    SCOPED_TRACE(staysFull ? "disk stays full" : "disk full once");
    ConfigRig s;
    // Calls today, so the handler retries and restarts rather than ending the program.
    s.WriteFile("DATA\\QUORVEN.DAT", "12-22-2026\r\n5\r\n0\r\n");
    const std::string before = s.ReadFile(kConfigFile);
    ASSERT_TRUE(s.OpenLocally());
    ASSERT_TRUE(s.Edit("B", "Saved Later\r"));
    s.files.Fail(host::FaultFileSystem::Op::kWrite, 1, ENOSPC, staysFull);
    s.Type("Q");
    if (staysFull) {
      ASSERT_TRUE(s.RunUntil([&] { return s.ended() || s.nodesBuilt() > 1; }, 30));
      EXPECT_EQ(s.nodesBuilt(), 2);
      EXPECT_EQ(s.ReadFile(kConfigFile), before);
      EXPECT_NE(s.diagnostics.str().find("error 61"), std::string::npos);
    } else {
      ASSERT_TRUE(s.RunUntilScreenShows("Modem Activity:", 30));
      s.RunFor(2);
      EXPECT_EQ(s.FileLines()[1], "Saved Later");
      EXPECT_EQ(s.Running().st.settings.systemName, "Saved Later");
      EXPECT_TRUE(s.Running().handler().recoveryTried());
      EXPECT_FALSE(s.Exists("LOGS\\ERROR.LOG"));
      EXPECT_EQ(s.nodesBuilt(), 1);
    }
  }
}

TEST(ConfigScreen, SwitchesKeepTheirValuesAfterQ) {
  ConfigRig s;
  ASSERT_TRUE(s.OpenLocally());
  ASSERT_TRUE(s.Command("2"));
  ASSERT_TRUE(s.Command("5"));
  ASSERT_TRUE(s.Quit());
  const auto& st = s.Running().st;
  EXPECT_FALSE(st.switches.bbs1Enabled);
  EXPECT_TRUE(st.switches.bbs2Enabled);
  EXPECT_EQ(st.switches.bbsDownMode, 0);
  EXPECT_TRUE(st.idle.screenSaverLocked);
  EXPECT_EQ(s.TextAt(14, 11, 12), "Enable BBS1 ");
  // Nothing of the switches is in the file: it holds the settings as they were.
  const auto lines = s.FileLines();
  ASSERT_EQ(lines.size(), 17u);
  for (const auto& [n, value] : sim::Sim::DefaultConfig()) {
    if (n != common::cfg::kSystemPassword) {
      EXPECT_EQ(lines[n - 1], value) << n;
    }
  }
  EXPECT_EQ(lines[16], "");
}

}  // namespace
}  // namespace quorven::configscreen_test
