// Programs on the local terminal (the DOS shell, the local logon's board, the sysop's
// text editor from the event editor, a timed event's batch file) run on the terminal the
// console gives them, the attached sysop's pseudo-terminal; and while no sysop could see
// them the keys that would start one say so in the notice box and start nothing.
#include <gtest/gtest.h>

#include <functional>

#include "tests/caller/caller_rig.h"
#include "tests/events/events_rig.h"

namespace quorven::caller_test {
namespace {

constexpr char kNotice[] = "No sysop is attached to the console";
constexpr char kAttachedTerminal[] = "/dev/pts/77";

struct LocalProgram {
  const char* name;
  // Brings the node to the key and presses it; false when it could not get there.
  std::function<bool(events_test::EventRig&)> press;
};

const LocalProgram kPrograms[] = {
    {"the DOS shell",
     [](events_test::EventRig& s) {
       s.Type("D");
       return true;
     }},
    {"the local logon's board",
     [](events_test::EventRig& s) {
       s.Type(" ");
       if (s.console.headless) return true;  // the logon itself is what says so
       if (!s.RunUntilScreenShows("Local Logon", 5)) return false;
       s.Type("1");
       return true;
     }},
    {"the sysop's editor",
     [](events_test::EventRig& s) {
       // The editor itself is left once nobody is attached: the sysop opens it, and
       // detaches with the key on its way.
       const bool headless = s.console.headless;
       s.console.headless = false;
       s.Type("E");
       if (!s.RunUntilScreenShows("Event Setup:", 10)) return false;
       s.Type("3");
       if (!s.RunUntilScreenShows("Event #3", 10)) return false;
       s.console.headless = headless;
       s.Type("e");
       return true;
     }},
};

TEST(LocalTerminal, ProgramsGetTheTerminalTheConsoleLendsThem) {
  for (const auto& p : kPrograms) {
    events_test::EventRig s;
    ASSERT_TRUE(s.Boot()) << p.name;
    s.console.childTerminal = kAttachedTerminal;
    ASSERT_TRUE(p.press(s)) << p.name << s.ScreenText();
    ASSERT_TRUE(s.RunUntil([&] { return !s.children.requests.empty(); }, 5)) << p.name;
    EXPECT_EQ(s.children.requests[0].terminalPath, kAttachedTerminal) << p.name;
    EXPECT_EQ(s.console.suspends, 1) << p.name;
    EXPECT_EQ(s.console.resumes, 1) << p.name;
  }
}

TEST(LocalTerminal, WithNobodyToSeeThemTheKeysSaySoAndStartNothing) {
  for (const auto& p : kPrograms) {
    events_test::EventRig s;
    ASSERT_TRUE(s.Boot()) << p.name;
    s.console.headless = true;  // a node run as a service, nobody attached
    ASSERT_TRUE(p.press(s)) << p.name << s.ScreenText();
    ASSERT_TRUE(s.RunUntilScreenShows(kNotice, 5)) << p.name << s.ScreenText();
    s.RunFor(5);
    EXPECT_TRUE(s.children.requests.empty()) << p.name;
    EXPECT_EQ(s.console.suspends, 0) << p.name;
    EXPECT_FALSE(s.ScreenShows(kNotice)) << p.name << s.ScreenText();
  }
}

TEST(LocalTerminal, TimedEventBatchFileRunsOnTheLentTerminalToo) {
  events_test::EventRig s(events_test::At(23, 58));
  s.WriteFile("DATA\\EVENT.DAT", events_test::EventFile({{"11:59 PM", '1', '0'}}));
  s.WriteFile("BAT\\EVENT1.BAT", "echo event\r\n");
  ASSERT_TRUE(s.Boot());
  s.console.childTerminal = kAttachedTerminal;
  ASSERT_TRUE(s.RunUntil([&] { return !s.children.requests.empty(); }, 180)) << s.ScreenText();
  EXPECT_EQ(s.children.requests[0].terminalPath, kAttachedTerminal);
}

}  // namespace
}  // namespace quorven::caller_test
