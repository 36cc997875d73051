/*
 * Checks that DetectAnsi sends a cursor position query and decides from what the line receives
 * within two seconds. Script plays timed arrivals through the virtual clock's sleepHook, so bytes
 * come in only while the code under test sleeps. The result has to appear both as the return value
 * and in the terminal's ansiCaller.
 */
#include "common/display/detect_ansi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display_rig.h"

namespace quorven::common {
namespace {

using testing::DisplayRig;

struct Arrival {
  std::int64_t atMs;
  std::string bytes;
  bool carrierLost = false;  // the caller hangs up first (the bytes are the modem's)
};

// Lets the bytes arrive on the line at their times while the program sleeps.
void Script(DisplayRig& rig, std::vector<Arrival> arrivals) {
  rig.clock().sleepHook = [&rig, arrivals, next = size_t{0}](std::int64_t deadline) mutable {
    if (next < arrivals.size() && arrivals[next].atMs <= deadline) {
      rig.clock().AdvanceTo(arrivals[next].atMs);
      // The carrier drops before the bytes come in, so the reader never sees them with the caller
      // still connected.
      if (arrivals[next].carrierLost) rig.line().SetCarrier(false);
      rig.line().Receive(arrivals[next].bytes);
      ++next;
    } else {
      rig.clock().AdvanceTo(deadline);
    }
  };
}

TEST(DetectAnsi, TheReplyDecides) {
  struct Case {
    const char* name;
    std::vector<Arrival> arrivals;
    bool ansi;
  } cases[] = {
      {"cursor report", {{1500, "\x1b[24;1R"}}, true},
      {"report in two parts", {{100, "\x1b"}, {1900, "[24;1R"}}, true},
      {"report at the last moment", {{2000, "\x1b[1;1R"}}, true},
      {"no reply", {}, false},
      {"escape alone", {{500, "\x1b"}}, false},
      {"text before the report", {{300, "x\x1b[1;1R"}}, false},
      {"escape and another character", {{300, "\x1bO"}}, false},
      {"the modem's echo of the query after the caller hung up", {{300, "\x1b[6n", true}}, false},
      {"a report, then the caller hangs up", {{300, "\x1b[24;1R"}, {900, "", true}}, false},
  };
  for (const auto& c : cases) {
    DisplayRig rig(DisplayRig::Caller::kPlain);
    rig.terminal().ansiCaller = !c.ansi;  // the previous caller's value must not stay
    Script(rig, c.arrivals);
    EXPECT_EQ(DetectAnsi(rig.terminal()), c.ansi) << c.name;
    EXPECT_EQ(rig.terminal().ansiCaller, c.ansi) << c.name;
    EXPECT_EQ(rig.line().sent, "\x1b[6n") << c.name;
    // The full two seconds pass in each case, even when a report arrives early; that is how a
    // hang-up at 900 ms can still overrule a report from 300 ms.
    EXPECT_EQ(rig.clock().NowMs(), 2000) << c.name;
    EXPECT_EQ(rig.line().incoming, "") << c.name << ": the reply is read whole";
  }
}

TEST(DetectAnsi, ALateReportStaysForTheNextReader) {
  DisplayRig rig(DisplayRig::Caller::kPlain);
  Script(rig, {{2500, "\x1b[24;1R"}});
  EXPECT_FALSE(DetectAnsi(rig.terminal()));
  // The wait runs from 2000 to 3000 ms, so the report comes in at 2500 and must still be there for
  // whoever reads next.
  rig.terminal().Wait(1.0);
  EXPECT_EQ(rig.line().incoming, "\x1b[24;1R");
  EXPECT_EQ(rig.terminal().ReadLineInput(), "\x1b[24;1R");
}

}  // namespace
}  // namespace quorven::common
