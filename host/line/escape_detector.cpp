// Hayes escape detection; see escape_detector.h.
#include "host/line/escape_detector.h"

namespace quorven::host {

void EscapeDetector::Feed(std::string_view bytes, std::int64_t nowMs, std::int64_t guardMs,
                          char escape) {
  guardMs_ = guardMs;
  // Only the escape characters after the last other byte can start a sequence, and
  // not at the time of that byte: the guard time before them is missing.
  std::size_t tail = bytes.size();
  while (tail > 0 && bytes[tail - 1] == escape) --tail;
  if (tail > 0) {
    count_ = 0;
    lastDataMs_ = nowMs;
    bytes.remove_prefix(tail);
  }
  for (const char c : bytes) {
    const bool starts = count_ == 0 && nowMs - lastDataMs_ >= guardMs;
    const bool continues = count_ > 0 && count_ < 3 && nowMs - lastEscapeMs_ < guardMs;
    if (c == escape && (starts || continues)) {
      ++count_;
      lastEscapeMs_ = nowMs;
    } else {
      count_ = 0;
    }
    lastDataMs_ = nowMs;
  }
}

std::optional<std::int64_t> EscapeDetector::Deadline() const {
  if (count_ != 3) return std::nullopt;
  return lastEscapeMs_ + guardMs_;
}

bool EscapeDetector::Due(std::int64_t nowMs) {
  const auto deadline = Deadline();
  if (!deadline || nowMs < *deadline) return false;
  count_ = 0;
  return true;
}

void EscapeDetector::Restart(std::int64_t nowMs) {
  count_ = 0;
  lastDataMs_ = nowMs;
}

}  // namespace quorven::host
