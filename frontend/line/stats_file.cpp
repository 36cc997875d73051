// The daily statistics file DATA\QUORVEN.DAT: the date the counters belong to and the
// two call counters, one per line.
#include <cstdio>

#include "common/text.h"
#include "common/text_file.h"
#include "frontend/line/wait_loop.h"
#include "frontend/node.h"
#include "frontend/texts.h"

namespace quorven::frontend {

std::string TodayText(host::Clock& clock) {
  const auto t = clock.Now();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", t.month % 100, t.day % 100, t.year % 10000);
  return buf;
}

void WaitLoop::LoadStats() {
  auto& term = node_.term;
  auto& stats = node_.st.stats;
  if (term.FileExists(texts::kStatsFile)) {
    auto lines = common::ReadTextLines(term.Resolve(texts::kStatsFile));
    lines.resize(3);
    stats.lines = lines;
  } else {
    stats.lines = {TodayText(node_.dev.clock), "0", "0"};
    common::WriteTextFileAtomic(term.Resolve(texts::kStatsFile), stats.lines);
  }
  stats.statsDate = stats.lines[0];
  stats.bbs1CallsToday = common::NumericValue(stats.lines[1]);
  stats.bbs2CallsToday = common::NumericValue(stats.lines[2]);
}

void WaitLoop::SaveStats() {
  auto& stats = node_.st.stats;
  stats.lines = {common::LTrim(stats.statsDate), std::to_string(stats.bbs1CallsToday),
                 std::to_string(stats.bbs2CallsToday)};
  common::WriteTextFileAtomic(node_.term.Resolve(texts::kStatsFile), stats.lines);
}

}  // namespace quorven::frontend
