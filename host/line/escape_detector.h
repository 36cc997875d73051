// Watches the data a program sends on line for the Hayes escape: a guard time with no
// data, three escape characters each within the guard time of the one before, then a
// guard time with no data. Times are milliseconds on any monotonic scale.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorven::host {

class EscapeDetector {
 public:
  // Feeds data sent at nowMs. guardMs and the escape character are read at each call
  // because the program may change them (S12, S2) between calls.
  void Feed(std::string_view bytes, std::int64_t nowMs, std::int64_t guardMs, char escape);
  // When the escape completes if no more data comes; nullopt when none is pending.
  std::optional<std::int64_t> Deadline() const;
  // True (once) when the escape is complete at nowMs.
  bool Due(std::int64_t nowMs);
  // Forgets a pending sequence; the line counts as quiet since nowMs.
  void Restart(std::int64_t nowMs);

 private:
  std::int64_t lastDataMs_ = INT64_MIN / 2;
  std::int64_t lastEscapeMs_ = 0;
  std::int64_t guardMs_ = 1000;
  int count_ = 0;
};

}  // namespace quorven::host
