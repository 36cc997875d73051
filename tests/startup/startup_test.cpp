// Start-up of the front end: the command line, the running marker, the required files,
// the sub-directory test and the display-file choice.
#include "frontend/startup/startup.h"

#include <gtest/gtest.h>

#include "tests/sim/sim.h"

namespace quorven::frontend {
namespace {

using sim::Sim;

// Runs the front end's start-up in a simulated node and checks what it leaves behind: the screen,
// the exit code, the running marker and the lines on standard error. A test first prepares files,
// marker and console, then calls Start with a command line, and then runs until a text appears or
// the node ends; preparations made after Start could come too late. The marker is compared by its
// first nine characters, which read "Hi there!" once it has been cleared. The display-file test
// skips this path and calls ChooseDisplayFiles on a node directly.
std::string MarkerText(const Sim& s) {
  return std::string(s.marker.area.begin(), s.marker.area.begin() + 9);
}

// The three steps build on each other: the tidied command line gives the node number, and the
// number gives the file. Node 1 reads QUORVEN.CFG and other nodes read NODE followed by their
// number. A missing number and "0" both mean node 1, and a slash ends the number even without a
// space, as in "2/D".
TEST(CommandLine, NodeNumberAndConfigFile) {
  struct Case {
    const char* raw;
    const char* node;
    const char* file;
  } cases[] = {{"", "1", "QUORVEN.CFG"},      {"2", "2", "NODE2.CFG"},
               {"12 /D", "12", "NODE12.CFG"}, {"1 /S", "1", "QUORVEN.CFG"},
               {"/S", "1", "QUORVEN.CFG"},    {"  2 /d", "2", "NODE2.CFG"},
               {"0", "1", "QUORVEN.CFG"},     {"2/D", "2", "NODE2.CFG"}};
  for (const auto& c : cases) {
    const std::string cmd = Startup::NormaliseCommandLine(c.raw);
    const std::string node = Startup::NodeNumberFor(cmd);
    EXPECT_EQ(node, c.node) << c.raw;
    EXPECT_EQ(Startup::ConfigFileFor(node), c.file) << c.raw;
  }
}

TEST(Startup, UsageScreenFromRow15AndMarkerCleared) {
  Sim s;
  s.marker.Write("QUORVEN");  // another copy runs: /? still shows the screen
  s.Start("/?");
  EXPECT_EQ(s.RunUntilExit(), 0);
  // 22 lines written from row 15 scroll the screen, leaving the last on row 24.
  EXPECT_EQ(s.Row(3), "Inter-Quorven");
  EXPECT_EQ(s.Row(4), "Usage:");
  EXPECT_EQ(s.Row(24), "/? Shows this screen");
  EXPECT_EQ(host::AttrFg(s.AttrAt(3, 1)), 9);
  EXPECT_EQ(host::AttrFg(s.AttrAt(4, 1)), 15);
  EXPECT_EQ(host::AttrFg(s.AttrAt(5, 7)), 14);
  EXPECT_EQ(host::AttrFg(s.AttrAt(24, 1)), 7);
  EXPECT_EQ(MarkerText(s), "Hi there!");
}

TEST(Startup, AlreadyRunningEndsWith255AndLeavesTheMarker) {
  Sim s;
  s.marker.Write("QUORVEN");
  // The whole marker area is kept for comparison, because a refused start must not change a single
  // byte of the running copy's marker.
  const auto before = s.marker.area;
  s.Start("");
  EXPECT_EQ(s.RunUntilExit(), 255);
  EXPECT_TRUE(s.ScreenShows("Quorven is already running!"));
  EXPECT_EQ(s.marker.area, before);
}

TEST(Startup, MarkerOfARunThatHasEndedIsSaidOnceAndTakenOver) {
  Sim s;
  s.marker.Write("QUORVEN");
  s.marker.ownerAlive = false;  // killed: the kernel dropped its lock
  s.Start("");
  // Reaching the modem screen shows that start-up went on past the old marker instead of stopping
  // with 255.
  ASSERT_TRUE(s.RunUntilScreenShows("Modem Activity:")) << s.diagnostics.str();
  const std::string said = s.diagnostics.str();
  EXPECT_NE(said.find("quorven: node 1: the running marker was left by a run that has ended"),
            std::string::npos)
      << said;
  EXPECT_TRUE(s.marker.ownerAlive) << "the new run did not take the marker";
  EXPECT_EQ(MarkerText(s).substr(0, 7), "QUORVEN");
}

// Each stop screen also goes to standard error as one line naming the node.
TEST(Startup, StopScreensAreOneLineOnStandardError) {
  // The code and the complete line are both compared, so an extra line on standard error would
  // fail the test. The 1200 commas make more values than the configuration array can hold, which
  // ends in error 9 and exit code 200.
  struct Case {
    const char* name;
    sim::SimOptions options;
    const char* cmd;
    std::string config;  // replaces the configuration when set
    int code;
    const char* line;
  } cases[] = {
      {"missing file", sim::SimOptions{.writeConfig = false}, "3", "", 0,
       "quorven: node 3: NODE3.CFG is missing!; exit code 0\n"},
      {"already running",
       {},
       "",
       "",
       255,
       "quorven: node 1: Quorven is already running!; exit code 255\n"},
      {"too many lines",
       {},
       "",
       std::string(1200, ','),
       200,
       "quorven: node 1: There has been an error,#9 in QUORVEN.CFG (Subscript larger than "
       "Array!); exit code 200\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sim s(c.options);
    // SimOptions has no part in setting the marker here, so this case is picked out by its name.
    if (std::string(c.name) == "already running") s.marker.Write("QUORVEN");
    // Sim has already written its usual configuration, which this replaces before Start reads it.
    if (!c.config.empty()) s.WriteFile("QUORVEN.CFG", c.config);
    s.Start(c.cmd);
    EXPECT_EQ(s.RunUntilExit(), c.code);
    EXPECT_EQ(s.diagnostics.str(), c.line);
  }
}

TEST(Startup, MissingConfigurationFileNamesIt) {
  // Without a number the name is that of node 1; with "3" it must be the file of node 3.
  struct Case {
    const char* cmd;
    const char* text;
  } cases[] = {{"", "QUORVEN.CFG is missing!"}, {"3", "NODE3.CFG is missing!"}};
  for (const auto& c : cases) {
    Sim s(sim::SimOptions{.writeConfig = false});
    s.Start(c.cmd);
    EXPECT_EQ(s.RunUntilExit(), 0) << c.cmd;
    EXPECT_TRUE(s.ScreenShows(c.text)) << s.ScreenText();
    EXPECT_EQ(MarkerText(s), "Hi there!");
  }
}

TEST(Startup, MissingSubdirectoryStopsWith200) {
  Sim s(sim::SimOptions{.createSubdirectories = false});
  // LOGS is the one left out.
  std::filesystem::create_directory(s.home / "BAT");
  std::filesystem::create_directory(s.home / "DATA");
  std::filesystem::create_directory(s.home / "ANSI");
  s.Start("");
  ASSERT_TRUE(s.RunUntilScreenShows("Press any key.."));
  EXPECT_EQ(s.TextAt(9, 22, 29), "This version of Inter-Quorven");
  EXPECT_EQ(s.TextAt(13, 22, 18), "then run SETUP.EXE");
  EXPECT_EQ(host::AttrBg(s.AttrAt(11, 21)), 1);
  // The marker is already cleared while the prompt is still waiting, so a node left at this screen
  // does not count as running.
  EXPECT_EQ(MarkerText(s), "Hi there!");
  s.Type("x");
  EXPECT_EQ(s.RunUntilExit(), 200);
}

TEST(Startup, MissingSubdirectoryOnAHeadlessConsoleEndsAtOnceAndSaysWhich) {
  Sim s(sim::SimOptions{.createSubdirectories = false});
  // The console must be headless before Start, so that the prompt is never left waiting for a key.
  s.console.headless = true;
  for (const char* d : {"BAT", "ANSI", "LOGS"}) std::filesystem::create_directory(s.home / d);
  s.Start("");
  EXPECT_EQ(s.RunUntilExit(1), 200) << "waited for a key that cannot come";
  const std::string said = s.diagnostics.str();
  // This time DATA is missing, and the line has to name it.
  EXPECT_NE(said.find("quorven: node 1: The sub directory DATA is missing. This version of "),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("then run SETUP.EXE; exit code 200"), std::string::npos) << said;
  EXPECT_EQ(MarkerText(s), "Hi there!");
}

// The sysop attached to a headless node's console saw the prompt, then detached.
TEST(Startup, PromptOfAMissingSubdirectoryEndsWhenTheConsoleGoesHeadless) {
  Sim s(sim::SimOptions{.createSubdirectories = false});
  for (const char* d : {"BAT", "ANSI", "LOGS"}) std::filesystem::create_directory(s.home / d);
  s.Start("");
  ASSERT_TRUE(s.RunUntilScreenShows("Press any key.."));
  // A false result means that the node was still running when the limit was reached. Without this
  // check, a prompt that ended by itself would pass the test too.
  EXPECT_FALSE(s.RunUntilExit(3)) << "ended without a key while someone could press one";
  s.console.headless = true;
  EXPECT_EQ(s.RunUntilExit(3), 200) << "waited for a key that cannot come";
}

// A service manager's stop while the prompt waits for the sysop's key.
TEST(Startup, PromptOfAMissingSubdirectoryEndsWhenTheNodeIsAskedToStop) {
  Sim s(sim::SimOptions{.createSubdirectories = false});
  for (const char* d : {"BAT", "ANSI", "LOGS"}) std::filesystem::create_directory(s.home / d);
  s.Start("");
  ASSERT_TRUE(s.RunUntilScreenShows("Press any key.."));
  // The stop ends the prompt with the same exit code as a key would, 200.
  s.stopSignal = true;
  EXPECT_EQ(s.RunUntilExit(3), 200) << "the stop waited for a key";
  EXPECT_EQ(MarkerText(s), "Hi there!");
}

TEST(Startup, PlainFileNamedLogsPassesTheTest) {
  Sim s(sim::SimOptions{.createSubdirectories = false});
  for (const char* d : {"BAT", "DATA", "ANSI"}) std::filesystem::create_directory(s.home / d);
  // Start-up asks whether the name exists, not whether it is a directory, so a file called LOGS is
  // enough.
  s.WriteFile("LOGS", "not a directory");
  s.Start("");
  EXPECT_TRUE(s.RunUntilScreenShows("Modem Activity:"));
}

TEST(Startup, ClearSwitchLeavesNoMarkerAndTurnsThePagerOff) {
  Sim s;
  s.Start("/CLEAR");
  ASSERT_TRUE(s.RunUntilScreenShows("Modem Activity:"));
  EXPECT_EQ(MarkerText(s), "Hi there!");
  EXPECT_EQ(s.TextAt(14, 47, 3), "Off");
}

TEST(Startup, SwitchesShowOnTheStatusScreen) {
  struct Case {
    const char* cmd;
    const char* mode;
    const char* sound;
    const char* keyword;
  } cases[] = {{"", "Intercept", "On ", "Off"},
               {"/S /K", "Intercept", "Off", "On "},
               {"/1 /2", "BBSDown", "On ", "Off"},
               {"2 /D", "BBSDown", "On ", "Off"}};
  for (const auto& c : cases) {
    Sim s;
    // Only the case "2 /D" reads this file; the other cases run as node 1 on the configuration Sim
    // wrote.
    s.WriteConfig({}, "NODE2.CFG");
    s.Start(c.cmd);
    ASSERT_TRUE(s.RunUntilScreenShows("Modem Activity:")) << c.cmd;
    EXPECT_EQ(s.TextAt(12, 41, static_cast<int>(std::string(c.mode).size())), c.mode) << c.cmd;
    // The values fill three columns, so "On " is compared with its trailing space and a leftover
    // letter of "Off" would show.
    EXPECT_EQ(s.TextAt(14, 67, 3), c.sound) << c.cmd;
    EXPECT_EQ(s.TextAt(15, 51, 3), c.keyword) << c.cmd;
  }
}

}  // namespace
}  // namespace quorven::frontend

namespace quorven::frontend {
namespace {

// The extensions are tried in the order ANS, ASC, PCB. MENU has ASC and PCB, so ASC wins until
// MENU.ANS appears before the second call. The goodbye file is found although its name is in lower
// case on disk, and its path is kept in upper case.
TEST(DisplayFiles, PreferAnsThenAscThenPcbAndKeepThePreviousChoice) {
  sim::Sim s;
  s.WriteFile("ANSI\\MENU.PCB", "x");
  s.WriteFile("ANSI\\MENU.ASC", "x");
  s.WriteFile("ANSI\\OFFLINE.PCB", "x");
  s.WriteFile("ansi\\goodbye.ans", "x");
  s.WriteFile("ANSI\\GOODBYE.ASC", "x");
  Node& node = s.DirectNode();
  node.startup().ChooseDisplayFiles();
  // This is a reference, so the checks after the second call see the new choices without fetching
  // them again.
  const auto& f = node.st.displayFiles;
  EXPECT_EQ(f.menu, "ANSI\\MENU.ASC");
  EXPECT_EQ(f.offline, "ANSI\\OFFLINE.PCB");
  EXPECT_EQ(f.goodbye, "ANSI\\GOODBYE.ANS");
  // With no file of any kind and no earlier choice, the path stays empty.
  EXPECT_EQ(f.timeout, "");
  EXPECT_EQ(f.noChat, "");
  s.WriteFile("ANSI\\MENU.ANS", "x");
  std::filesystem::remove(s.home / "ANSI" / "OFFLINE.PCB");
  node.startup().ChooseDisplayFiles();
  EXPECT_EQ(f.menu, "ANSI\\MENU.ANS");
  EXPECT_EQ(f.offline, "ANSI\\OFFLINE.PCB");  // gone from disk: the previous value stays
}

}  // namespace
}  // namespace quorven::frontend
