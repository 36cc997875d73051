#include "frontend/line/stats_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>

#include "common/text.h"
#include "common/text_file.h"
#include "frontend/node.h"
#include "frontend/texts.h"
#include "host/error.h"
#include "host/files/file_lock.h"
#include "host/files/whole_file.h"

namespace quorven::frontend {

namespace {

// Three short lines fit many times over; whatever a damaged or foreign file holds
// beyond this is never read, so its size cannot matter.
constexpr size_t kReadLimit = 4096;

std::string ReadHead(const std::filesystem::path& path) {
  return common::ReadFileHead(path, kReadLimit);
}

}  // namespace

std::int64_t MergeCount(std::int64_t onDisk, std::int64_t inMemory, std::int64_t lastSaved) {
  constexpr auto kHigh = std::numeric_limits<std::int64_t>::max();
  constexpr auto kLow = std::numeric_limits<std::int64_t>::min();
  std::int64_t delta = 0;
  if (__builtin_sub_overflow(inMemory, lastSaved, &delta)) delta = inMemory < 0 ? kLow : kHigh;
  std::int64_t sum = 0;
  if (__builtin_add_overflow(onDisk, delta, &sum)) sum = delta < 0 ? kLow : kHigh;
  return sum;
}

std::string TodayText(host::Clock& clock) {
  const auto t = clock.Now();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", t.month % 100, t.day % 100, t.year % 10000);
  return buf;
}

void CountCall(std::int64_t& counter) {
  if (counter < std::numeric_limits<std::int64_t>::max()) ++counter;
}

std::vector<std::string> StatsLinesOf(const std::string& bytes) {
  auto lines = common::SplitLines(bytes);
  lines.resize(3);
  return lines;
}

std::filesystem::path StatsFile::LockPath() const {
  return node_.term.Resolve(texts::kStatsLockFile);
}

void StatsFile::RemoveLeftTemporaries() {
  const host::FileLock lock(LockPath());
  for (const char* file : {texts::kStatsFile, texts::kEventFile})
    host::RemoveLeftTemporaries(node_.dev.files, node_.term.Resolve(file));
}

void StatsFile::Load() {
  auto& term = node_.term;
  auto& stats = node_.st.stats;
  const host::FileLock lock(LockPath());
  if (term.FileExists(texts::kStatsFile)) {
    stats.lines = StatsLinesOf(ReadHead(term.Resolve(texts::kStatsFile)));
  } else {
    stats.lines = {TodayText(node_.dev.clock), "0", "0"};
    common::SaveTextFile(node_.dev.files, term.Resolve(texts::kStatsFile), stats.lines);
  }
  stats.statsDate = stats.lines[0];
  stats.bbs1CallsToday = common::NumericValue(stats.lines[1]);
  stats.bbs2CallsToday = common::NumericValue(stats.lines[2]);
  stats.bbs1Saved = stats.bbs1CallsToday;
  stats.bbs2Saved = stats.bbs2CallsToday;
}

// Under the installation's lock: the file as it is now, plus what this node counted
// since it last read or wrote it. A file of another date is replaced only by a node
// that is on today's date; a node still on an earlier day (its day change comes at
// its next step) leaves a file of today alone, so its late counts never land on today.
void StatsFile::Save() {
  const host::FileLock lock(LockPath());
  SaveLocked();
}

void StatsFile::SaveLocked() {
  auto& term = node_.term;
  auto& stats = node_.st.stats;
  const auto path = term.Resolve(texts::kStatsFile);
  std::vector<std::string> lines = {common::LTrim(stats.statsDate),
                                    std::to_string(stats.bbs1CallsToday),
                                    std::to_string(stats.bbs2CallsToday)};
  if (term.FileExists(texts::kStatsFile)) {
    const auto disk = StatsLinesOf(ReadHead(path));
    const std::string diskDate = common::LTrim(disk[0]);
    const std::string today = TodayText(node_.dev.clock);
    if (diskDate == lines[0]) {
      lines[1] = std::to_string(
          MergeCount(common::NumericValue(disk[1]), stats.bbs1CallsToday, stats.bbs1Saved));
      lines[2] = std::to_string(
          MergeCount(common::NumericValue(disk[2]), stats.bbs2CallsToday, stats.bbs2Saved));
    } else if (diskDate == today && lines[0] != today) {
      return;
    }
  }
  try {
    common::SaveTextFile(node_.dev.files, path, lines);
  } catch (const host::HostError&) {
    // A save that failed after its rename (the directory flush) has put the merged
    // counts on disk; a second try must not add this node's calls again.
    if (StatsLinesOf(ReadHead(path)) == lines) Adopt(lines);
    throw;
  }
  Adopt(lines);
}

void StatsFile::Adopt(const std::vector<std::string>& lines) {
  auto& stats = node_.st.stats;
  stats.lines = lines;
  stats.statsDate = lines[0];
  stats.bbs1CallsToday = common::NumericValue(lines[1]);
  stats.bbs2CallsToday = common::NumericValue(lines[2]);
  stats.bbs1Saved = stats.bbs1CallsToday;
  stats.bbs2Saved = stats.bbs2CallsToday;
}

}  // namespace quorven::frontend
