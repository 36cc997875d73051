// DATA\EVENT.DAT: the five records read and written, whatever a damaged or foreign
// file holds, and the failures that end the program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/program_exit.h"
#include "common/text_file.h"
#include "frontend/events/events.h"
#include "tests/events/events_rig.h"

namespace quorven::events_test {
namespace {

struct Expected {
  std::array<std::string, 5> times;
  std::array<int, 5> active;
  std::array<int, 5> hasRun;
};

TEST(EventFile, WhateverTheFileHoldsTheNodeReadsItsFiftyBytes) {
  const std::string records = EventFile({{"08:05 AM", '1', '0'},
                                         {"12:30 PM", '0', '1'},
                                         {"  7:30AM", '2', '9'},
                                         {"99:99 ZZ", '1', '0'},
                                         {"11:59 PM", 'x', ' '}});
  const std::string big = records + std::string(10 * 1024 * 1024, 'z');
  const struct {
    const char* name;
    std::string bytes;
    Expected expected;
  } cases[] = {
      {"five records",
       records,
       {{"08:05 AM", "12:30 PM", "7:30AM", "99:99 ZZ", "11:59 PM"},
        {1, 0, 2, 1, 0},
        {0, 1, 9, 0, 0}}},
      {"10 MB",
       big,
       {{"08:05 AM", "12:30 PM", "7:30AM", "99:99 ZZ", "11:59 PM"},
        {1, 0, 2, 1, 0},
        {0, 1, 9, 0, 0}}},
      {"23 bytes: two records and a time cut short",
       records.substr(0, 23),
       {{"08:05 AM", "12:30 PM", "7", "", ""}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}}},
      {"9 bytes: the has-run flag missing",
       records.substr(0, 9),
       {{"08:05 AM", "", "", "", ""}, {1, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}},
      {"empty", "", {{"", "", "", "", ""}, {}, {}}},
      {"all 0xFF",
       std::string(50, '\xFF'),
       {{std::string(8, '\xFF'), std::string(8, '\xFF'), std::string(8, '\xFF'),
         std::string(8, '\xFF'), std::string(8, '\xFF')},
        {},
        {}}},
      {"NUL bytes",
       std::string(50, '\0'),
       {{std::string(8, '\0'), std::string(8, '\0'), std::string(8, '\0'), std::string(8, '\0'),
         std::string(8, '\0')},
        {},
        {}}},
      {"blanks", std::string(50, ' '), {{"", "", "", "", ""}, {}, {}}},
  };
  for (const auto& c : cases) {
    sim::Sim s;
    s.WriteFile("DATA\\EVENT.DAT", c.bytes);
    frontend::Node& node = s.DirectNode();
    node.events().LoadEvents();
    const auto& table = node.st.events;
    for (size_t n = 0; n < 5; ++n) {
      EXPECT_EQ(table.times[n], c.expected.times[n]) << c.name << " event " << n + 1;
      EXPECT_EQ(table.active[n], c.expected.active[n]) << c.name << " event " << n + 1;
      EXPECT_EQ(table.hasRun[n], c.expected.hasRun[n]) << c.name << " event " << n + 1;
    }
    // Written back: fifty bytes that read as the same table, and what followed them.
    node.events().SaveEvents();
    const std::string saved = s.ReadFile("DATA\\EVENT.DAT");
    ASSERT_GE(saved.size(), 50u) << c.name;
    if (c.bytes.size() > 50) {
      EXPECT_TRUE(saved.substr(50) == c.bytes.substr(50)) << c.name;
    } else {
      EXPECT_EQ(saved.size(), 50u) << c.name;
    }
    const auto before = table;
    node.events().LoadEvents();
    EXPECT_EQ(node.st.events.times, before.times) << c.name;
    EXPECT_EQ(node.st.events.active, before.active) << c.name;
    EXPECT_EQ(node.st.events.hasRun, before.hasRun) << c.name;
  }
}

TEST(EventFile, RecordsAreWrittenInPlace) {
  sim::Sim s;
  frontend::Node& node = s.DirectNode();
  auto& table = node.st.events;
  table.times = {"07:30 PM", "0:30 AM", "12:00 AM", "12:00 AM", "11:59 PM"};
  table.active = {1, 0, 0, 2, 1};
  table.hasRun = {0, 1, 0, 0, 1};
  node.events().SaveEvents();
  EXPECT_EQ(s.ReadFile("DATA\\EVENT.DAT"), EventFile({{"07:30 PM", '1', '0'},
                                                      {" 0:30 AM", '0', '1'},
                                                      {"12:00 AM", '0', '0'},
                                                      {"12:00 AM", '2', '0'},
                                                      {"11:59 PM", '1', '1'}}));
}

// Nodes started in one directory share the file: a change that another node's event
// editor saved survives this node's next save, which takes the times and switches over
// (and schedules by them) and keeps its own has-run flags.
TEST(EventFile, AnotherNodesEditSurvivesThisNodesSave) {
  sim::Sim s;
  s.WriteFile("DATA\\EVENT.DAT", EventFile({{"07:30 PM", '1', '0'}}));
  frontend::Node& node = s.DirectNode();
  node.events().LoadEvents();
  node.st.events.hasRun[0] = 1;  // this node ran event 1
  const std::string edited = EventFile({{"08:00 PM", '1', '0'}, {}, {" 1:00 AM", '1', '0'}});
  s.WriteFile("DATA\\EVENT.DAT", edited);
  node.events().SaveStatsAndEvents();
  EXPECT_EQ(s.ReadFile("DATA\\EVENT.DAT"),
            EventFile({{"08:00 PM", '1', '1'}, {}, {" 1:00 AM", '1', '0'}}));
  EXPECT_EQ(node.st.events.times[0], "08:00 PM");
  EXPECT_EQ(node.st.events.active[2], 1);
  EXPECT_EQ(node.st.events.hasRun[2], 0);

  // A node alone: what it holds is what it writes, its own changes included.
  node.st.events.times[1] = "02:00 AM";
  node.events().SaveStatsAndEvents();
  EXPECT_EQ(s.ReadFile("DATA\\EVENT.DAT"),
            EventFile({{"08:00 PM", '1', '1'}, {"02:00 AM", '0', '0'}, {" 1:00 AM", '1', '0'}}));
}

TEST(EventFile, NoFileGivesTheDefaultsAndIsNotCreated) {
  sim::Sim s;
  frontend::Node& node = s.DirectNode();
  node.st.events.active[2] = 1;
  node.events().LoadEvents();
  EXPECT_EQ(node.st.events.times[2], "12:00 AM");
  EXPECT_EQ(node.st.events.active[2], 0);
  EXPECT_FALSE(s.Exists("DATA\\EVENT.DAT"));
}

// A failure of the file is logged in LOGS\DATA.ERR and ends the program with 200.
TEST(EventFile, FailuresAreLoggedAndEndTheProgram) {
  const struct {
    const char* name;
    bool reading;
  } cases[] = {{"reading a directory", true}, {"writing without DATA", false}};
  for (const auto& c : cases) {
    sim::Sim s;
    frontend::Node& node = s.DirectNode();
    if (c.reading) {
      std::filesystem::create_directories(s.home / "DATA" / "EVENT.DAT");
    } else {
      std::filesystem::remove_all(s.home / "DATA");
    }
    int code = -1;
    std::string notice;
    try {
      if (c.reading) {
        node.events().LoadEvents();
      } else {
        node.events().SaveEvents();
      }
    } catch (const common::ProgramExit& e) {
      code = e.code;
      notice = e.notice;
    }
    EXPECT_EQ(code, 200) << c.name;
    // Standard error's line names the system's reason, not only the error's number.
    EXPECT_NE(notice.find(c.reading ? "Is a directory" : "No such file or directory"),
              std::string::npos)
        << c.name << ": " << notice;
    const std::string log = s.ReadFile("LOGS\\DATA.ERR");
    EXPECT_EQ(log.rfind("ERROR ", 0), 0u) << c.name << ": " << log;
    if (c.reading) {
      EXPECT_TRUE(s.ScreenShows("There has been an error, #")) << c.name;
    }
  }
}

// The head of a file is read without reading on to its end: from a pipe whose writer
// keeps it open, the read returns while the writer still waits.
TEST(ReadFileHead, StopsAtTheLimit) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("quorven-head-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::mutex mutex;
  std::condition_variable cv;
  bool readDone = false;
  bool writerGaveUp = false;
  std::thread writer([&] {
    std::FILE* f = std::fopen(fifo.c_str(), "wb");
    std::fputs(std::string(60, 'a').c_str(), f);
    std::fflush(f);
    std::unique_lock lock(mutex);
    writerGaveUp = !cv.wait_for(lock, std::chrono::seconds(5), [&] { return readDone; });
    lock.unlock();
    std::fclose(f);
  });
  const std::string head = common::ReadFileHead(fifo, 50);
  {
    const std::lock_guard lock(mutex);
    readDone = true;
  }
  cv.notify_all();
  writer.join();
  std::filesystem::remove_all(dir);
  EXPECT_EQ(head, std::string(50, 'a'));
  EXPECT_FALSE(writerGaveUp);
}

}  // namespace
}  // namespace quorven::events_test
