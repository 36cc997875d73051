// The escape sequence rules on a made-up time line: guard time before, the three
// characters close together, guard time after.
#include "host/line/escape_detector.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quorven::host {
namespace {

constexpr std::int64_t kGuard = 1000;

// One write by the program: its bytes arrive together and share one time, so "+++" in a single
// write has no gaps between its characters.
struct Sent {
  std::int64_t atMs;
  std::string bytes;
};

struct Case {
  const char* name;
  std::vector<Sent> sent;
  std::optional<std::int64_t> deadline;
};

// The deadline is the time of the last plus and the guard: 3400 + 1000 = 4400. Silence of exactly
// 1000 before the pluses is enough and 999 is not, while a gap of 1000 between two pluses is
// already too long.
const std::vector<Case> kCases = {
    {"after a quiet line", {{5000, "+++"}}, 6000},
    {"after data and a guard time", {{0, "data"}, {1000, "+++"}}, 2000},
    {"one by one within the guard time", {{2000, "+"}, {2500, "+"}, {3400, "+"}}, 4400},
    {"no guard time before", {{0, "data"}, {999, "+++"}}, std::nullopt},
    {"same write as data", {{5000, "x+++"}}, std::nullopt},
    {"data after the pluses", {{5000, "+++x"}}, std::nullopt},
    {"a fourth plus", {{5000, "+++"}, {5100, "+"}}, std::nullopt},
    {"too slow between pluses", {{5000, "+"}, {6000, "+"}, {6100, "+"}}, std::nullopt},
    {"two only", {{5000, "++"}}, std::nullopt},
};

TEST(EscapeDetector, Table) {
  for (const Case& c : kCases) {
    EscapeDetector d;
    // Silence counts from this time, so a write at 5000 has 5000 ms of quiet before it.
    d.Restart(0);
    for (const Sent& s : c.sent) d.Feed(s.bytes, s.atMs, kGuard, '+');
    EXPECT_EQ(d.Deadline(), c.deadline) << c.name;
  }
}

TEST(EscapeDetector, DueOnceAtTheDeadline) {
  EscapeDetector d;
  d.Restart(0);
  d.Feed("+++", 2000, kGuard, '+');
  EXPECT_FALSE(d.Due(2999));
  // 2000 + 1000 is reached here. This call also uses the escape up, which is why the next one is
  // false.
  EXPECT_TRUE(d.Due(3000));
  EXPECT_FALSE(d.Due(3001));
}

TEST(EscapeDetector, EscapeCharacterAndGuardAreSettings) {
  EscapeDetector d;
  d.Restart(0);
  // With a guard of 100 the 200 ms since the restart are enough; with kGuard they would not be.
  d.Feed("+++", 200, 100, '+');
  EXPECT_EQ(d.Deadline(), 300);
  d.Restart(0);
  // With '#' as the escape character these pluses are plain data. They restart the silence, and
  // the 2000 ms up to the next write satisfy the guard again.
  d.Feed("+++", 5000, kGuard, '#');
  EXPECT_EQ(d.Deadline(), std::nullopt);
  d.Feed("###", 7000, kGuard, '#');
  EXPECT_EQ(d.Deadline(), 8000);
}

}  // namespace
}  // namespace quorven::host
