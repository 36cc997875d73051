// Limits the rate of bytes sent to a caller (a token bucket): at most bytesPerSecond,
// sent in bursts of a twelfth of a second: each wake-up of a sending thread costs about
// a tenth of a millisecond of CPU on a small virtual machine, so twelve a second keep a
// paced call near an idle one, and 83 ms steps still read as a steady stream. The bucket
// holds one burst; while bytes wait to go it holds one more, so that a sender that wakes
// late for its next burst catches up instead of losing the time. A rate of 0 means no
// limit. Times are microseconds on a monotonic scale.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorven::host {

class Pacer {
 public:
  static constexpr int kBurstsPerSecond = 12;
  void SetRate(long bytesPerSecond, std::int64_t nowUs);
  // How many bytes may go now.
  std::size_t Allowance(std::int64_t nowUs);
  // Bytes sent; `more` when others still wait to go.
  void Consume(std::size_t bytes, bool more = false) {
    tokens_ -= static_cast<double>(bytes);
    backlog_ = more;
  }
  // When `wanted` bytes, or a burst (rounded up) if that is less, may go (nowUs when they
  // may go now): a sender with a queue wakes once a burst.
  std::int64_t NextUs(std::int64_t nowUs, std::size_t wanted = 1);
  bool Limited() const { return rate_ > 0; }

 private:
  void Refill(std::int64_t nowUs);
  long rate_ = 0;
  double tokens_ = 0;
  double burst_ = 1;
  bool backlog_ = false;
  std::int64_t lastUs_ = 0;
};

}  // namespace quorven::host
