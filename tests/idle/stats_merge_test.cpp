// Nodes of one installation share the statistics file: a save adds this node's calls
// since its last load or save to what the file holds, under a lock beside the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <limits>

#include "frontend/line/stats_file.h"
#include "host/error.h"
#include "host/files/file_lock.h"
#include "tests/idle/idle_fixture.h"

namespace quorven::idle_test {
namespace {

using sim::Sim;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(StatsMerge, SaveAddsThisNodesCallsToWhatAnotherNodeSaved) {
  struct Case {
    const char* name;
    std::string loaded;     // the file when this node read it
    std::string meanwhile;  // what another node saved before this node's save
    int bbs1Calls;          // this node's calls since its load
    int bbs2Calls;
    const char* after;
  } cases[] = {
      {"both nodes took calls", "12-22-2026\r\n3\r\n1\r\n", "12-22-2026\r\n5\r\n4\r\n", 2, 1,
       "12-22-2026\r\n7\r\n5\r\n"},
      {"nobody else saved", "12-22-2026\r\n3\r\n1\r\n", "12-22-2026\r\n3\r\n1\r\n", 1, 0,
       "12-22-2026\r\n4\r\n1\r\n"},
      {"the file was removed meanwhile", "12-22-2026\r\n3\r\n1\r\n", "", 1, 1,
       "12-22-2026\r\n4\r\n2\r\n"},
      {"another node began the day", "12-21-2026\r\n9\r\n9\r\n", "12-22-2026\r\n1\r\n0\r\n", 1, 0,
       "12-22-2026\r\n1\r\n0\r\n"},
  };
  for (const auto& c : cases) {
    Sim s;
    s.WriteFile("DATA\\QUORVEN.DAT", c.loaded);
    frontend::Node& node = s.DirectNode();
    node.statsFile().Load();
    for (int i = 0; i < c.bbs1Calls; ++i) frontend::CountCall(node.st.stats.bbs1CallsToday);
    for (int i = 0; i < c.bbs2Calls; ++i) frontend::CountCall(node.st.stats.bbs2CallsToday);
    if (c.meanwhile.empty()) {
      std::filesystem::remove(s.home / "DATA" / "QUORVEN.DAT");
    } else {
      s.WriteFile("DATA\\QUORVEN.DAT", c.meanwhile);
    }
    node.statsFile().Save();
    EXPECT_EQ(s.ReadFile("DATA\\QUORVEN.DAT"), c.after) << c.name;
  }
}

TEST(StatsMerge, ANodeShowsTheSumsAndCountsNothingTwice) {
  Sim s;
  s.WriteFile("DATA\\QUORVEN.DAT", "12-22-2026\r\n3\r\n1\r\n");
  frontend::Node& node = s.DirectNode();
  node.statsFile().Load();
  frontend::CountCall(node.st.stats.bbs1CallsToday);
  s.WriteFile("DATA\\QUORVEN.DAT", "12-22-2026\r\n10\r\n1\r\n");
  node.statsFile().Save();
  EXPECT_EQ(node.st.stats.bbs1CallsToday, 11);
  // A second save without new calls changes nothing, one more call adds one.
  node.statsFile().Save();
  EXPECT_EQ(s.ReadFile("DATA\\QUORVEN.DAT"), "12-22-2026\r\n11\r\n1\r\n");
  frontend::CountCall(node.st.stats.bbs2CallsToday);
  node.statsFile().Save();
  EXPECT_EQ(s.ReadFile("DATA\\QUORVEN.DAT"), "12-22-2026\r\n11\r\n2\r\n");
}

// The day change resets the file once: a node changing its day after another node
// has taken calls of the new day keeps those calls.
TEST(StatsMerge, DayChangeResetsOnceForAllNodes) {
  Sim s;
  s.WriteFile("DATA\\QUORVEN.DAT", "12-21-2026\r\n4\r\n5\r\n");
  ASSERT_TRUE(StartIdle(s));
  s.RunFor(1);
  EXPECT_EQ(s.ReadFile("DATA\\QUORVEN.DAT"), "12-22-2026\r\n0\r\n0\r\n");

  Sim late;
  late.WriteFile("DATA\\QUORVEN.DAT", "12-21-2026\r\n4\r\n5\r\n");
  frontend::Node& node = late.DirectNode();
  node.statsFile().Load();
  late.WriteFile("DATA\\QUORVEN.DAT", "12-22-2026\r\n2\r\n1\r\n");
  // This node's own day change: its counters go to 0 and the file keeps today's calls.
  node.st.stats = {};
  node.st.stats.statsDate = kToday;
  node.statsFile().Save();
  EXPECT_EQ(late.ReadFile("DATA\\QUORVEN.DAT"), "12-22-2026\r\n2\r\n1\r\n");
  EXPECT_EQ(node.st.stats.bbs1CallsToday, 2);
}

TEST(StatsMerge, MergedCountsStayInRange) {
  struct Case {
    std::int64_t disk, memory, saved, merged;
  } cases[] = {{5, 3, 1, 7},         {kMax, 2, 1, kMax},    {kMax - 1, kMax, 0, kMax},
               {kMin, 0, 1, kMin},   {0, kMax, kMin, kMax}, {-3, -4, 0, -7},
               {0, kMin, kMax, kMin}};
  for (const auto& c : cases) {
    EXPECT_EQ(frontend::MergeCount(c.disk, c.memory, c.saved), c.merged)
        << c.disk << " " << c.memory << " " << c.saved;
  }
}

TEST(StatsMerge, TheLockExcludesOthersAndRefusesALink) {
  Sim s;
  const auto lockPath = s.home / "DATA" / "QUORVEN.LCK";
  {
    const host::FileLock lock(lockPath);
    const int other = open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    close(other);
  }
  const int after = open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(after, 0);
  EXPECT_EQ(flock(after, LOCK_EX | LOCK_NB), 0);
  close(after);

  std::filesystem::remove(lockPath);
  std::filesystem::create_symlink(s.home / "elsewhere", lockPath);
  EXPECT_THROW(host::FileLock{lockPath}, host::HostError);
  EXPECT_FALSE(std::filesystem::exists(s.home / "elsewhere"));
}

}  // namespace
}  // namespace quorven::idle_test
