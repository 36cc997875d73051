// A child program that cannot be started, run by the real child runner from each place
// the node starts one (a caller's board, a timed event, the event editor, the DOS
// shell): the sysop is told on standard error, and in the child log where the run has
// one, and the node goes on.
#include <gtest/gtest.h>

#include <functional>

#include "host/child_runner.h"
#include "tests/events/events_rig.h"

namespace quorven::events_test {
namespace {

constexpr char kMissingTerminal[] = "/nonexistent/tty";

bool Said(EventRig& s, const std::string& text) {
  return s.diagnostics.str().find("quorven: node 1: " + text) != std::string::npos;
}

TEST(ChildStartFailure, IsToldWhereverTheNodeStartsAChild) {
  struct Case {
    const char* name;
    // Makes the start fail and brings the node to start the child.
    std::function<bool(EventRig&)> run;
    std::string said;
    bool logged;  // in LOGS\CHILD.LOG too
  } cases[] = {
      {"a caller's board, its terminal gone",
       [](EventRig& s) {
         s.line.childTerminalPath = kMissingTerminal;
         s.WriteFile("BAT\\BBS1.BAT", "exit 0\n");
         if (!s.Boot() || !s.CallAndReachMenu()) return false;
         s.modem.CallerSends("1");
         return true;
       },
       "BAT\\BBS1.BAT 1 2400: could not start /bin/sh: its terminal /nonexistent/tty: No such "
       "file or directory",
       true},
      {"a timed event, the console's terminal gone",
       [](EventRig& s) {
         s.console.childTerminal = kMissingTerminal;
         s.WriteFile("DATA\\EVENT.DAT", EventFile({{"10:30 AM", '1', '0'}}));
         s.WriteBatchFiles(1);
         return s.Boot();
       },
       "event 1 (BAT\\EVENT1.BAT): could not start /bin/sh: its terminal /nonexistent/tty: No "
       "such file or directory",
       false},
      {"the event editor, the console's terminal gone",
       [](EventRig& s) {
         s.console.childTerminal = kMissingTerminal;
         if (!s.Boot()) return false;
         s.Type("E");
         if (!s.RunUntilScreenShows("Event Setup:", 10)) return false;
         s.Type("2");
         if (!s.RunUntilScreenShows("Event #2", 10)) return false;
         s.Type("E");
         return true;
       },
       "the editor on BAT\\EVENT2.BAT: could not start /bin/sh: its terminal /nonexistent/tty: "
       "No such file or directory",
       false},
      {"the DOS shell, SHELL naming a missing program",
       [](EventRig& s) {
         if (!s.Boot()) return false;
         s.node()->dev.shell = "/nonexistent/shell";
         s.Type("D");
         return true;
       },
       "the DOS shell: could not start /nonexistent/shell: No such file or directory", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventRig s;
    host::RealChildRunner real;
    s.children.onRun = [&real](const host::ChildRequest& r) { return real.Run(r); };
    if (!c.run(s)) {
      ADD_FAILURE() << "the node did not get to the child";
      continue;
    }
    EXPECT_TRUE(s.RunUntil([&] { return Said(s, c.said); }, 30)) << s.diagnostics.str();
    EXPECT_EQ(s.children.requests.size(), 1u);
    const std::string log = s.Exists("LOGS\\CHILD.LOG") ? s.ReadFile("LOGS\\CHILD.LOG") : "";
    if (c.logged) {
      // After the header the child wrote before it failed.
      EXPECT_NE(log.find(" BAT\\BBS1.BAT 1 2400\r\nquorven: node 1: " + c.said + "\r\n"),
                std::string::npos)
          << log;
    } else {
      EXPECT_EQ(log, "");
    }
  }
}

// An event whose batch file could not be started counts as run for the day, as one that
// failed does, so it is not tried again at every pass of the idle loop.
TEST(ChildStartFailure, AnEventThatCouldNotStartCountsAsRun) {
  EventRig s(At(10, 30));
  host::RealChildRunner real;
  s.children.onRun = [&real](const host::ChildRequest& r) { return real.Run(r); };
  s.console.childTerminal = kMissingTerminal;
  s.WriteFile("DATA\\EVENT.DAT", EventFile({{"10:30 AM", '1', '0'}}));
  s.WriteBatchFiles(1);
  ASSERT_TRUE(s.Boot());
  ASSERT_TRUE(
      s.RunUntil([&] { return Said(s, "event 1 (BAT\\EVENT1.BAT): could not start"); }, 30));
  s.RunFor(120);
  EXPECT_EQ(s.children.requests.size(), 1u);
  EXPECT_EQ(s.ReadFile("DATA\\EVENT.DAT").substr(0, 10), "10:30 AM11");
}

}  // namespace
}  // namespace quorven::events_test
