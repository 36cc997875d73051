// Limits the rate of bytes sent to a caller (a token bucket): at most bytesPerSecond,
// with bursts of a fiftieth of a second. A rate of 0 means no limit. Times are
// microseconds on a monotonic scale.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorven::host {

class Pacer {
 public:
  void SetRate(long bytesPerSecond, std::int64_t nowUs);
  // How many bytes may go now.
  std::size_t Allowance(std::int64_t nowUs);
  void Consume(std::size_t bytes) { tokens_ -= static_cast<double>(bytes); }
  // When at least one byte may go again (nowUs when one may go now).
  std::int64_t NextUs(std::int64_t nowUs);
  bool Limited() const { return rate_ > 0; }

 private:
  void Refill(std::int64_t nowUs);
  long rate_ = 0;
  double tokens_ = 0;
  double burst_ = 1;
  std::int64_t lastUs_ = 0;
};

}  // namespace quorven::host
