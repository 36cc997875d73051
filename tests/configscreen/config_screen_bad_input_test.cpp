// The configuration screen on files it did not write: 16, 17 and 500 lines, control
// bytes in a value, values longer than their fields. The screen keeps its layout (long
// values cut on screen only, control bytes shown as "?", also at a caller's end), and Q
// writes back entries 1 to 17 exactly as they stand.
#include <gtest/gtest.h>

#include "tests/configscreen/config_rig.h"
#include "tests/sim/golden.h"

namespace quorven::configscreen_test {
namespace {

using sim::Snapshot;

TEST(ConfigScreenBadInput, FilesOfSixteenSeventeenAndFiveHundredLines) {
  struct Case {
    const char* name;
    std::map<int, std::string> extra;
    const char* line17;
  } cases[] = {
      {"16 lines", {}, ""},
      {"17 lines", {{17, "kept as read"}}, "kept as read"},
      {"500 lines", {{17, "seventeenth"}, {250, "middle"}, {500, "last"}}, "seventeenth"},
  };
  for (const auto& c : cases) {
    ConfigRig s;
    s.WriteConfig(c.extra);
    ASSERT_TRUE(s.OpenLocally()) << c.name;
    // Nothing after line 16 shows: the screen is the known one.
    EXPECT_TRUE(sim::SameScreen(Snapshot::Of(s.screen), sim::LoadGolden("config_screen")))
        << c.name;
    ASSERT_TRUE(s.Quit()) << c.name;
    bool crlf = false;
    const auto lines = s.FileLines(&crlf);
    ASSERT_EQ(lines.size(), 17u) << c.name;
    EXPECT_TRUE(crlf) << c.name;
    EXPECT_EQ(lines[16], c.line17) << c.name;
    for (const auto& [n, value] : sim::Sim::DefaultConfig()) {
      if (n != common::cfg::kSystemPassword) {
        EXPECT_EQ(lines[n - 1], value) << c.name << " " << n;
      }
    }
  }
}

// Control bytes the reader keeps (it drops only tabs and line feeds and stops at CR and
// Ctrl-Z), and bytes of the upper half.
const std::string kBinaryName = std::string("Bad\x1b[2J\x07\x08\x01") + '\0' + "Name";
const std::string kUpperHalf = "\x7f\x82\x80\xe1";

void WriteBinaryConfig(ConfigRig& s) {
  s.WriteConfig({{2, kBinaryName}, {12, kUpperHalf}, {17, std::string("\x1b[0m\x02")}});
}

TEST(ConfigScreenBadInput, ControlBytesShowAsQuestionMarksAndGoBackAsRead) {
  ConfigRig s;
  WriteBinaryConfig(s);
  const std::string before = s.ReadFile(kConfigFile);
  ASSERT_TRUE(s.OpenLocally());
  EXPECT_EQ(s.TextAt(5, 1, 33), " B) BBS Name:     Bad?[2J????Name");
  EXPECT_EQ(s.TextAt(15, 19, 4), "?éÇß");
  // The layout holds: every row and the switches where they belong.
  EXPECT_EQ(s.TextAt(5, 52, 19), "2) BBS #1: Enabled ");
  EXPECT_EQ(s.TextAt(4, 1, 27), " A) Sysop Name:   Sam Sysop");
  EXPECT_EQ(s.Row(22), "Command?");
  ASSERT_TRUE(s.Quit());
  // Entries 1 to 17 go back byte for byte; only the plain password became a verifier.
  const auto lines = s.FileLines();
  ASSERT_EQ(lines.size(), 17u);
  EXPECT_EQ(lines[1], kBinaryName);
  EXPECT_EQ(lines[11], kUpperHalf);
  EXPECT_EQ(lines[16], "\x1b[0m\x02");
  EXPECT_NE(before, s.ReadFile(kConfigFile));
}

TEST(ConfigScreenBadInput, ControlBytesNeverReachTheCallerAsCommands) {
  ConfigRig s;
  WriteBinaryConfig(s);
  ASSERT_TRUE(s.Boot());
  ASSERT_TRUE(s.CallAndReachMenu());
  ASSERT_TRUE(s.OpenAsCaller());
  ASSERT_TRUE(s.RunUntil([&] { return s.AtCommand(); }, 5));
  EXPECT_TRUE(CallerSeesTheConsoleScreen(s, 22));
  EXPECT_EQ(s.modem.callerReceived().find("\x1b[2J\x07"), std::string::npos);
}

TEST(ConfigScreenBadInput, LongValuesAreCutOnScreenOnly) {
  ConfigRig s;
  const std::string longName(80, 'x');
  const std::string longInit = "AT" + std::string(58, 'Z');
  s.WriteConfig({{1, longName}, {8, "1234"}, {12, longInit}, {16, std::string(40, 'd')}});
  ASSERT_TRUE(s.OpenLocally());
  EXPECT_EQ(s.TextAt(4, 19, 30), std::string(30, 'x'));
  EXPECT_EQ(s.TextAt(4, 49, 3), "   ");
  EXPECT_EQ(s.TextAt(4, 52, 18), "1) Mode: Intercept");
  EXPECT_EQ(s.Row(11), " H) User Timeout: 123 Seconds");
  EXPECT_EQ(s.Row(15), " L) Init String:  AT" + std::string(18, 'Z'));
  EXPECT_EQ(s.Row(19), " P) Door Name:    " + std::string(20, 'd'));
  // Enter alone keeps the whole value, not what the screen shows of it.
  ASSERT_TRUE(s.Edit("A", "\r"));
  ASSERT_TRUE(s.Quit());
  const auto lines = s.FileLines();
  ASSERT_EQ(lines.size(), 17u);
  EXPECT_EQ(lines[0], longName);
  EXPECT_EQ(lines[7], "1234");
  EXPECT_EQ(lines[11], longInit);
  EXPECT_EQ(lines[15], std::string(40, 'd'));
}

}  // namespace
}  // namespace quorven::configscreen_test
