// The statistics file DATA\QUORVEN.DAT: reading by the program's rules whatever the
// file holds, creating it when absent, writing it back, and the counters' limits.
#include "frontend/line/stats_file.h"

#include <gtest/gtest.h>

#include <limits>

#include "common/text.h"
#include "tests/idle/idle_fixture.h"

namespace quorven::idle_test {
namespace {

using sim::Sim;
// Drives the reading, writing and counting of the daily call statistics through a simulated node
// and checks both ends: the counters in the node's state and the bytes of the file. The tests of
// reading write the file first, those of saving set the counters by hand, and the last one starts
// a whole node whose day change rewrites the file. Where a table needs a Sim, each row builds its
// own, so no file or counter carries over to the next row.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

TEST(StatsFile, ReadByTheReadingRules) {
  // Forty nines do not fit in 64 bits, so the expected value comes from NumericValue itself: the
  // huge row proves that Load agrees with the parser, not which limit applies. Its second counter,
  // minus thirty nines, must be the exact negative.
  const std::int64_t saturated = common::NumericValue(std::string(40, '9'));
  struct Case {
    const char* name;
    // A std::string, since the binary row holds zero bytes that would end a C string. Its 12 bytes
    // form three lines; the second is a zero byte followed by 9 and must count as 0.
    std::string bytes;
    std::string date;
    std::int64_t bbs1;
    std::int64_t bbs2;
  } cases[] = {
      {"well formed", "12-22-2026\r\n3\r\n12\r\n", "12-22-2026", 3, 12},
      {"bare line feeds", "12-22-2026\n7\n8\n", "12-22-2026", 7, 8},
      {"no last line end", "12-22-2026\r\n7\r\n8", "12-22-2026", 7, 8},
      {"empty", "", "", 0, 0},
      {"date only", "12-22-2026\r\n", "12-22-2026", 0, 0},
      {"truncated in line 2", "12-22-2026\r\n4", "12-22-2026", 4, 0},
      {"letters", "12-22-2026\r\nabc\r\nx9\r\n", "12-22-2026", 0, 0},
      {"number then letters", "12-22-2026\r\n5calls\r\n  6 \r\n", "12-22-2026", 5, 6},
      {"negative", "12-22-2026\r\n-4\r\n+2\r\n", "12-22-2026", -4, 2},
      {"huge", "12-22-2026\r\n" + std::string(40, '9') + "\r\n-" + std::string(30, '9') + "\r\n",
       "12-22-2026", saturated, -saturated},
      {"other date form", "2026-12-22\r\n4\r\n5\r\n", "2026-12-22", 4, 5},
      {"extra lines", "12-22-2026\r\n1\r\n2\r\n99\r\nmore\r\n", "12-22-2026", 1, 2},
      {"binary",
       std::string("\x00\xff\x01\r\n\x00"
                   "9\r\n\xfe\r\n",
                   12),
       std::string("\x00\xff\x01", 3), 0, 0},
  };
  for (const auto& c : cases) {
    Sim s;
    s.WriteFile("DATA\\QUORVEN.DAT", c.bytes);
    frontend::Node& node = s.DirectNode();
    node.statsFile().Load();
    const auto& stats = node.st.stats;
    EXPECT_EQ(stats.statsDate, c.date) << c.name;
    EXPECT_EQ(stats.bbs1CallsToday, c.bbs1) << c.name;
    EXPECT_EQ(stats.bbs2CallsToday, c.bbs2) << c.name;
    // Three lines are kept whether the file has none (the empty row) or five (the row with extra
    // lines).
    EXPECT_EQ(stats.lines.size(), 3u) << c.name;
    EXPECT_EQ(stats.lines[0], stats.statsDate) << c.name;
  }
}

TEST(StatsFile, CreatedForTodayWhenAbsent) {
  Sim s;
  frontend::Node& node = s.DirectNode();
  node.statsFile().Load();
  EXPECT_EQ(s.ReadFile("DATA\\QUORVEN.DAT"), std::string(kToday) + "\r\n0\r\n0\r\n");
  EXPECT_EQ(node.st.stats.statsDate, kToday);
  EXPECT_EQ(node.st.stats.bbs1CallsToday, 0);
}

TEST(StatsFile, HugeFileIsReadOnlyAsFarAsItsThreeLines) {
  Sim s;
  // The fourth line is 8 MiB long and has no line end; 5 and 6 must still be read from the lines
  // before it.
  s.WriteFile("DATA\\QUORVEN.DAT",
              std::string(kToday) + "\r\n5\r\n6\r\n" + std::string(8 << 20, 'x'));
  frontend::Node& node = s.DirectNode();
  node.statsFile().Load();
  EXPECT_EQ(node.st.stats.bbs1CallsToday, 5);
  EXPECT_EQ(node.st.stats.bbs2CallsToday, 6);
}

TEST(StatsFile, WrittenBackAsDigitsWithoutBlanks) {
  struct Case {
    const char* date;
    std::int64_t bbs1;
    std::int64_t bbs2;
    const char* file;
  } cases[] = {{"12-22-2026", 3, 12, "12-22-2026\r\n3\r\n12\r\n"},
               {"  12-22-2026", 0, -1, "12-22-2026\r\n0\r\n-1\r\n"},
               {"12-22-2026", kMax, 0, "12-22-2026\r\n9223372036854775807\r\n0\r\n"}};
  for (const auto& c : cases) {
    Sim s;
    frontend::Node& node = s.DirectNode();
    node.st.stats.statsDate = c.date;
    node.st.stats.bbs1CallsToday = c.bbs1;
    node.st.stats.bbs2CallsToday = c.bbs2;
    // Save runs without a Load and this test writes no file beforehand, so there are no earlier
    // counts to add and the file shows the counters as set.
    node.statsFile().Save();
    EXPECT_EQ(s.ReadFile("DATA\\QUORVEN.DAT"), c.file) << c.file;
    // Save also leaves the trimmed date in the node's own lines: the second row sets it with two
    // leading blanks.
    EXPECT_EQ(node.st.stats.lines[0], "12-22-2026");
  }
}

TEST(StatsFile, CountingACallNeverOverflows) {
  struct Case {
    std::int64_t before;
    std::int64_t after;
  } cases[] = {{0, 1}, {-5, -4}, {kMax - 1, kMax}, {kMax, kMax}};
  for (const auto& c : cases) {
    std::int64_t counter = c.before;
    // The counter is changed in place. At kMax it has to stay, because adding 1 would be signed
    // overflow, which is undefined. A negative count is not lifted to 0 first: -5 becomes -4.
    frontend::CountCall(counter);
    EXPECT_EQ(counter, c.after) << c.before;
  }
  // PrintNumber puts a blank where a minus would stand, so the counters shown on the screen begin
  // with one while the digits in the file do not.
  EXPECT_EQ(common::PrintNumber(kMax), " 9223372036854775807");
}

TEST(StatsFile, NodeStartsOnAnyFileAndAForeignDateIsANewDay) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string bbs1Shown;
    const char* file;  // after the first step
  } cases[] = {
      {"empty", "", " 0", "12-22-2026\r\n0\r\n0\r\n"},
      {"other date form", "2026-12-22\r\n4\r\n5\r\n", " 0", "12-22-2026\r\n0\r\n0\r\n"},
      {"yesterday", "12-21-2026\r\n4\r\n5\r\n", " 0", "12-22-2026\r\n0\r\n0\r\n"},
      {"huge counter today", "12-22-2026\r\n" + std::string(60, '9') + "\r\n1\r\n",
       common::PrintNumber(common::NumericValue(std::string(60, '9'))), nullptr},
  };
  for (const auto& c : cases) {
    Sim s;
    s.WriteFile("DATA\\QUORVEN.DAT", c.bytes);
    ASSERT_TRUE(StartIdle(s)) << c.name;
    s.RunFor(1);
    EXPECT_EQ(s.TextAt(10, 44, static_cast<int>(c.bbs1Shown.size())), c.bbs1Shown) << c.name;
    // The huge row has no expected file: its date is today's, so the counter survives and just its
    // text on the screen is checked.
    if (c.file != nullptr) {
      EXPECT_EQ(s.ReadFile("DATA\\QUORVEN.DAT"), c.file) << c.name;
    }
  }
}

}  // namespace
}  // namespace quorven::idle_test
