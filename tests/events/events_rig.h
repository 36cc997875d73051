// A simulation rig for the timed events: an event file made from records, batch files
// that exist, and every event run recorded with the time and what the screen showed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/node.h"
#include "tests/caller/caller_rig.h"
#include "tests/idle/idle_fixture.h"

namespace quorven::events_test {

struct Record {
  std::string time = "12:00 AM";  // exactly as written to the file, 8 bytes
  char active = '0';
  char hasRun = '0';
};

// The 50 bytes of five records; events not given are the defaults.
inline std::string EventFile(std::vector<Record> records) {
  records.resize(5, Record{"12:00 AM", '0', '0'});
  std::string bytes;
  for (const auto& r : records) bytes += r.time + r.active + r.hasRun;
  return bytes;
}

inline sim::SimOptions At(int hour, int minute, int second = 0, int day = 22) {
  sim::SimOptions o;
  o.start = host::CivilTime{2026, 12, day, hour, minute, second};
  return o;
}

class EventRig : public caller_test::CallerRig {
 public:
  struct Run {
    std::string script;  // the batch file's name as the shell got it, from home
    host::CivilTime at;
    bool noticeShown;
    size_t notesBefore;  // speaker notes played before the batch file started
    std::string lastCommand;
  };

  explicit EventRig(sim::SimOptions options = {}) : CallerRig(options) {
    children.onRun = [this](const host::ChildRequest& r) {
      runs.push_back({std::filesystem::path(r.argv.at(1)).lexically_relative(home).string(),
                      clock.Now(), ScreenShows("Running Event #"), speaker.notes.size(),
                      modem.commands.empty() ? "" : modem.commands.back()});
      return 0;
    };
  }

  // BAT\EVENT1.BAT to BAT\EVENTn.BAT exist.
  void WriteBatchFiles(int upTo = 5) {
    for (int n = 1; n <= upTo; ++n) {
      WriteFile("BAT\\EVENT" + std::to_string(n) + ".BAT", "echo event\n");
    }
  }
  int RunsOf(int n) const {
    int count = 0;
    for (const auto& r : runs) count += r.script == "BAT/EVENT" + std::to_string(n) + ".BAT";
    return count;
  }
  bool RunUntilRuns(size_t count, double maxSeconds) {
    return RunUntil([&] { return runs.size() >= count; }, maxSeconds);
  }
  std::string Minute(const host::CivilTime& t) const {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d", t.hour, t.minute);
    return buf;
  }

  std::vector<Run> runs;
};

}  // namespace quorven::events_test
