// The event editor at the console and for a sysop calling in: its two screens against
// their stored snapshots, the keys, the time prompt, the sysop's text editor, and what
// is saved when.
#include "frontend/events/event_editor.h"

#include <gtest/gtest.h>

#include "common/text_file.h"
#include "frontend/events/editor_child.h"
#include "host/child_runner.h"
#include "tests/events/events_rig.h"
#include "tests/sim/golden.h"

namespace quorven::events_test {
namespace {

using host::MakeAttr;
using sim::Snapshot;

// A table with something other than the defaults in every column: event 2 has a
// has-run flag of 2 (shown N in the table, Y on its edit screen), event 3 an active
// flag of 2 (shown Y).
const std::string kTable = EventFile({{"07:30 PM", '1', '1'},
                                      {"12:30 AM", '0', '2'},
                                      {"08:05 AM", '2', '0'},
                                      {"12:00 AM", '0', '0'},
                                      {"11:59 PM", '1', '0'}});

class Editor : public EventRig {
 public:
  explicit Editor(sim::SimOptions o = At(10, 30)) : EventRig(o) {}

  bool OpenTable() {
    WriteFile("DATA\\EVENT.DAT", kTable);
    if (!Boot()) return false;
    Type("E");
    return RunUntilScreenShows("Event Setup:", 10);
  }
  bool OpenEvent(char n) {
    Type(std::string(1, n));
    return RunUntilScreenShows(std::string("Event #") + n, 10);
  }
  std::string Record(int n) { return ReadFile("DATA\\EVENT.DAT").substr((n - 1) * 10, 10); }
};

TEST(EventEditor, TableAndEditScreensMatchTheirSnapshots) {
  Editor s;
  ASSERT_TRUE(s.OpenTable());
  EXPECT_TRUE(sim::MatchesGolden(s.screen, "event_table",
                                 "Event table: five events, flags 0, 1 and 2 in both columns"));
  ASSERT_TRUE(s.OpenEvent('2'));
  EXPECT_TRUE(sim::MatchesGolden(s.screen, "event_edit",
                                 "Edit screen of event 2: 12:30 AM, inactive, has-run flag 2"));
}

TEST(EventEditor, OtherKeysOnTheTableDoNothing) {
  Editor s;
  ASSERT_TRUE(s.OpenTable());
  const Snapshot before = Snapshot::Of(s.screen);
  s.Type("6x0 ");
  s.RunFor(2);
  EXPECT_TRUE(sim::SameScreen(Snapshot::Of(s.screen), before));
}

TEST(EventEditor, TimePrompt) {
  const struct {
    const char* name;
    const char* typed;
    char event;
    const char* record;  // event's record after Q
  } cases[] = {
      {"a new time", "7:30 pm\r", '4', "07:30 PM10"},
      {"Escape keeps the time but activates", "\x1b", '4', "12:00 AM10"},
      {"Enter alone keeps the time", "\r", '2', "12:30 AM12"},
      {"a minute of 60", "6:60 PM\r", '4', "06:00 PM10"},
      {"an hour of three digits", "123:4 pm\r", '4', "99:40 PM10"},
  };
  for (const auto& c : cases) {
    Editor s;
    ASSERT_TRUE(s.OpenTable()) << c.name;
    ASSERT_TRUE(s.OpenEvent(c.event)) << c.name;
    s.Type("a");
    ASSERT_TRUE(s.RunUntilScreenShows("Enter new time: (HH:MM AM/PM Format)", 5)) << c.name;
    // The prompt stands below the options, the field below it in yellow on blue.
    EXPECT_EQ(s.TextAt(12, 1, 36), "Enter new time: (HH:MM AM/PM Format)") << c.name;
    EXPECT_EQ(s.AttrAt(13, 1), MakeAttr(14, 1)) << c.name;
    s.Type(c.typed);
    const std::string shown = std::string(c.record).substr(0, 8);
    ASSERT_TRUE(
        s.RunUntil([&] { return s.TextAt(7, 16, 8) == shown && s.TextAt(8, 12, 1) == "Y"; }, 5))
        << c.name << "\n"
        << s.ScreenText();
    s.Type("q");
    ASSERT_TRUE(s.RunUntilScreenShows("Event Setup:", 5)) << c.name;
    EXPECT_EQ(s.Record(c.event - '0'), c.record) << c.name;
  }
}

TEST(EventEditor, ActiveRedrawsItsFieldOnlyAndHasRunTheScreen) {
  Editor s;
  ASSERT_TRUE(s.OpenTable());
  ASSERT_TRUE(s.OpenEvent('4'));
  Snapshot expected = Snapshot::Of(s.screen);
  s.Type("b");
  ASSERT_TRUE(s.RunUntil([&] { return s.TextAt(8, 12, 1) == "Y"; }, 5));
  expected.Put(8, 12, "Y", MakeAttr(14, 0));
  expected.cursorRow = 9;
  expected.cursorCol = 1;
  EXPECT_TRUE(sim::SameScreen(Snapshot::Of(s.screen), expected));
  s.Type("c");
  ASSERT_TRUE(s.RunUntil([&] { return s.TextAt(9, 14, 1) == "Y"; }, 5));
  s.Type("b");
  ASSERT_TRUE(s.RunUntil([&] { return s.TextAt(8, 12, 1) == "N"; }, 5));
  // D, F and other keys do nothing.
  const Snapshot before = Snapshot::Of(s.screen);
  s.Type("dfz1");
  s.RunFor(1);
  EXPECT_TRUE(sim::SameScreen(Snapshot::Of(s.screen), before));
  s.Type("q");
  ASSERT_TRUE(s.RunUntilScreenShows("Event Setup:", 5));
  EXPECT_EQ(s.Record(4), "12:00 AM01");
  // Flags of 2 are not flipped: B and C switch 0 and 1 only.
  ASSERT_TRUE(s.OpenEvent('3'));
  s.Type("b");
  s.RunFor(1);
  EXPECT_EQ(s.TextAt(8, 12, 1), "Y");
  s.Type("q");
  ASSERT_TRUE(s.RunUntilScreenShows("Event Setup:", 5));
  EXPECT_EQ(s.Record(3), "08:05 AM20");
}

// Nodes sharing the file: what another node's editor saved while this one's was open
// stays, but for the event edited here, and the table read back keeps this node's
// has-run flags (each node runs every event itself).
TEST(EventEditor, AnotherNodesEditsMeanwhileStayAndTheHasRunFlagsAreThisNodes) {
  Editor s;
  s.WriteFile("DATA\\EVENT.DAT", kTable);
  ASSERT_TRUE(s.Boot());
  const std::string otherNode = EventFile({{"07:30 PM", '1', '0'},
                                           {"12:30 AM", '0', '0'},
                                           {"08:05 AM", '2', '0'},
                                           {"12:00 AM", '0', '0'},
                                           {"11:59 PM", '1', '1'}});
  s.WriteFile("DATA\\EVENT.DAT", otherNode);
  s.Type("E");
  ASSERT_TRUE(s.RunUntilScreenShows("Event Setup:", 10));
  EXPECT_EQ(s.TextAt(9, 64, 1), "Y");   // event 1 has run here
  EXPECT_EQ(s.TextAt(13, 64, 1), "N");  // event 5 has not
  ASSERT_TRUE(s.OpenEvent('4'));
  // The other node's editor meanwhile: event 2 at 03:00 AM, on.
  std::string edited = otherNode;
  edited.replace(10, 10, "03:00 AM10");
  s.WriteFile("DATA\\EVENT.DAT", edited);
  s.Type("b");
  ASSERT_TRUE(s.RunUntil([&] { return s.TextAt(8, 12, 1) == "Y"; }, 5));
  s.Type("q");
  ASSERT_TRUE(s.RunUntilScreenShows("Event Setup:", 5));
  EXPECT_EQ(s.Record(2), "03:00 AM12");
  EXPECT_EQ(s.Record(4), "12:00 AM10");
  EXPECT_EQ(s.TextAt(10, 35, 8), "03:00 AM");
}

TEST(EventEditor, QuitFromTheTableSavesAndGoesBackToIdle) {
  Editor s;
  ASSERT_TRUE(s.OpenTable());
  ASSERT_TRUE(s.OpenEvent('5'));
  s.Type("c");
  s.RunFor(0.5);
  s.Type("q");
  ASSERT_TRUE(s.RunUntilScreenShows("Event Setup:", 5));
  s.Type("q");
  ASSERT_TRUE(s.RunUntilScreenShows("Modem Activity:", 10));
  EXPECT_EQ(s.Record(5), "11:59 PM11");
  EXPECT_TRUE(idle_test::Running(s).st.line.receiveArmed);
}

// The sysop detaches on the table, on an edit screen or in the time prompt: the editor
// is left as with Q, what was changed is saved, and the node goes back to its calls.
TEST(EventEditor, SysopWhoDetachesLeavesTheEditorSavedAndTheNodeIdle) {
  const struct {
    const char* name;
    const char* keysBefore;  // after event 5's edit screen is open
    const char* record;
  } cases[] = {
      {"on the edit screen", "c", "11:59 PM11"},
      {"in the time prompt", "ca", "11:59 PM11"},
  };
  for (const auto& c : cases) {
    Editor s;
    ASSERT_TRUE(s.OpenTable()) << c.name;
    ASSERT_TRUE(s.OpenEvent('5')) << c.name;
    s.Type(c.keysBefore);
    s.RunFor(0.5);
    s.console.headless = true;
    ASSERT_TRUE(s.RunUntilScreenShows("Modem Activity:", 10)) << c.name << s.ScreenText();
    EXPECT_EQ(s.Record(5), c.record) << c.name;
  }
  Editor s;
  ASSERT_TRUE(s.OpenTable());
  s.console.headless = true;
  EXPECT_TRUE(s.RunUntilScreenShows("Modem Activity:", 10)) << "on the table" << s.ScreenText();
}

TEST(EventEditor, EditRunsTheSysopsEditorOnTheBatchFile) {
  Editor s;
  ASSERT_TRUE(s.OpenTable());
  ASSERT_TRUE(s.OpenEvent('3'));
  const Snapshot before = Snapshot::Of(s.screen);
  s.Type("e");
  ASSERT_TRUE(s.RunUntil([&] { return !s.children.requests.empty(); }, 5));
  const auto& r = s.children.requests[0];
  ASSERT_EQ(r.argv.size(), 5u);
  EXPECT_EQ(r.argv[0], "/bin/sh");
  EXPECT_EQ(r.argv[2], "vi \"$@\"");
  EXPECT_EQ(r.argv[4], (s.home / "BAT" / "EVENT3.BAT").string());
  EXPECT_TRUE(r.terminalPath.empty());
  // Still on the edit screen, not redrawn.
  s.RunFor(1);
  EXPECT_TRUE(sim::SameScreen(Snapshot::Of(s.screen), before));
}

TEST(SysopEditor, VisualThenEditorThenVi) {
  EXPECT_EQ(frontend::SysopEditor("emacs -nw", "nano"), "emacs -nw");
  EXPECT_EQ(frontend::SysopEditor(std::nullopt, "nano"), "nano");
  EXPECT_EQ(frontend::SysopEditor("", "nano"), "nano");
  EXPECT_EQ(frontend::SysopEditor(std::nullopt, ""), "vi");
  EXPECT_EQ(frontend::SysopEditor(std::nullopt, std::nullopt), "vi");
}

// The request runs for real: the editor text is read by the shell, the file's name
// arrives whole as one argument and is never read as a command.
TEST(SysopEditor, FileNameIsOneArgument) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("quorven-editor-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "EVENT1 $(touch pwned) ;x.BAT";
  const auto out = dir / "args";
  const std::string editor = "f() { printf '%s|' \"$@\" >'" + out.string() + "'; }; f -x";
  host::RealChildRunner runner;
  EXPECT_EQ(runner.Run(frontend::EditorRequest(editor, file, dir)), 0);
  EXPECT_EQ(common::ReadFileBytes(out), "-x|" + file.string() + "|");
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
  std::filesystem::remove_all(dir);
}

// A sysop calling in: the caller menu's E, the name and the password.
class CallingSysop : public Editor {
 public:
  bool LogIn() {
    WriteFile("DATA\\EVENT.DAT", kTable);
    if (!Boot() || !CallAndReachMenu()) return false;
    if (!Send("E", "Enter Sysop name:")) return false;
    if (!Send("Sam Sysop\r", "Enter Password:")) return false;
    return Send("secret\r", "Enter the number (1-5) to edit or Q to quit.");
  }
};

TEST(EventEditorCalledIn, TheCallerSeesTheScreensAndOnlyCapitalQLeaves) {
  CallingSysop s;
  ASSERT_TRUE(s.LogIn());
  // The console shows what it shows without a caller, with the cursor on.
  Snapshot expected = sim::LoadGolden("event_table");
  expected.cursorVisible = true;
  EXPECT_TRUE(sim::SameScreen(Snapshot::Of(s.screen), expected));
  const std::string seen = s.PlainReceived();
  EXPECT_NE(seen.find("Event Setup:"), std::string::npos);
  EXPECT_NE(seen.find("5) -  EVENT5.BAT        11:59 PM          Y          N"), std::string::npos)
      << seen;
  s.modem.TakeCallerReceived();
  s.modem.CallerSends("q");
  s.RunFor(2);
  EXPECT_TRUE(s.ScreenShows("Event Setup:"));
  EXPECT_TRUE(s.modem.callerReceived().empty());
  // A key is the whole unit the caller sent: "1" with a line end is not 1.
  s.modem.CallerSends("1\r");
  s.RunFor(2);
  EXPECT_TRUE(s.ScreenShows("Event Setup:"));
  ASSERT_TRUE(s.Send("1", "Event #1"));
  ASSERT_TRUE(s.Send("A", "Enter new time: (HH:MM AM/PM Format)"));
  ASSERT_TRUE(s.Send("6:15 am\r", "06:15 AM"));
  ASSERT_TRUE(s.Send("Q", "Enter the number (1-5) to edit or Q to quit."));
  EXPECT_EQ(s.Record(1), "06:15 AM11");
  ASSERT_TRUE(s.Send("Q", caller_test::kPrompt));
  EXPECT_TRUE(s.modem.connected());
}

TEST(EventEditorCalledIn, EditIsRefusedAndTheScreensChangesDropped) {
  CallingSysop s;
  ASSERT_TRUE(s.LogIn());
  ASSERT_TRUE(s.Send("4", "Event #4"));
  ASSERT_TRUE(s.Send("C", "Has run?: "));
  ASSERT_TRUE(s.RunUntil([&] { return s.TextAt(9, 14, 1) == "Y"; }, 5));
  ASSERT_TRUE(s.Send("E", "Unable to edit batch file while connected!"));
  EXPECT_TRUE(s.ScreenShows("Unable to edit batch file while connected!"));
  ASSERT_TRUE(s.RunUntilScreenShows("Event Setup:", 5));
  EXPECT_TRUE(s.children.requests.empty());
  EXPECT_EQ(s.TextAt(12, 64, 1), "N");  // event 4's has-run as the file still has it
  EXPECT_EQ(s.Record(4), "12:00 AM00");
  ASSERT_TRUE(s.Send("Q", caller_test::kPrompt));
  EXPECT_EQ(s.Record(4), "12:00 AM00");
}

TEST(EventEditorCalledIn, ACallerWhoHangsUpLeavesTheEditorAndTheNodeGoesIdle) {
  CallingSysop s;
  ASSERT_TRUE(s.LogIn());
  ASSERT_TRUE(s.Send("5", "Event #5"));
  s.modem.CallerHangsUp();
  ASSERT_TRUE(s.BackToIdle(30)) << s.ScreenText();
  EXPECT_FALSE(s.ScreenShows("Event #5"));
}

// A line that drops on the edit screen is no Escape at the time prompt: the event stays
// as it was (off, here) instead of being switched on and run at once.
TEST(EventEditorCalledIn, ACallerWhoHangsUpMidEditLeavesTheEventAsItWas) {
  for (const bool atThePrompt : {true, false}) {
    SCOPED_TRACE(atThePrompt ? "at the time prompt" : "after B");
    CallingSysop s;
    ASSERT_TRUE(s.LogIn());
    ASSERT_TRUE(s.Send("4", "Event #4"));
    if (atThePrompt) {
      ASSERT_TRUE(s.Send("A", "Enter new time: (HH:MM AM/PM Format)"));
    } else {
      s.modem.CallerSends("B");
      ASSERT_TRUE(s.RunUntil([&] { return s.TextAt(8, 12, 1) == "Y"; }, 5));
    }
    s.modem.CallerHangsUp();
    ASSERT_TRUE(s.BackToIdle(30)) << s.ScreenText();
    s.RunFor(120);
    EXPECT_EQ(s.Record(4), "12:00 AM00");
    EXPECT_TRUE(s.children.requests.empty());
  }
}

}  // namespace
}  // namespace quorven::events_test
