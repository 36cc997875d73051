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

namespace quorven::frontend {

namespace {

// Three short lines fit many times over; whatever a damaged or foreign file holds
// beyond this is never read, so its size cannot matter.
constexpr size_t kReadLimit = 4096;

std::string ReadHead(const std::filesystem::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) host::ThrowErrno(errno, "open", path);
  std::string out(kReadLimit, '\0');
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      close(fd);
      host::ThrowErrno(err, "read", path);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  out.resize(done);
  return out;
}

}  // namespace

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

void StatsFile::Load() {
  auto& term = node_.term;
  auto& stats = node_.st.stats;
  if (term.FileExists(texts::kStatsFile)) {
    stats.lines = StatsLinesOf(ReadHead(term.Resolve(texts::kStatsFile)));
  } else {
    stats.lines = {TodayText(node_.dev.clock), "0", "0"};
    common::SaveTextFile(node_.dev.files, term.Resolve(texts::kStatsFile), stats.lines);
  }
  stats.statsDate = stats.lines[0];
  stats.bbs1CallsToday = common::NumericValue(stats.lines[1]);
  stats.bbs2CallsToday = common::NumericValue(stats.lines[2]);
}

void StatsFile::Save() {
  auto& stats = node_.st.stats;
  stats.lines = {common::LTrim(stats.statsDate), std::to_string(stats.bbs1CallsToday),
                 std::to_string(stats.bbs2CallsToday)};
  common::SaveTextFile(node_.dev.files, node_.term.Resolve(texts::kStatsFile), stats.lines);
}

}  // namespace quorven::frontend
