// Token bucket for paced sending; see pacer.h.
#include "host/line/pacer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorven::host {

// Keeps a balance of bytes that may go: Refill adds to it for the time passed, and Consume takes
// off what was sent. A limit needs SetRate first, which fills the bucket and starts its clock.
void Pacer::SetRate(long bytesPerSecond, std::int64_t nowUs) {
  rate_ = bytesPerSecond > 0 ? bytesPerSecond : 0;
  burst_ = std::max(1.0, static_cast<double>(rate_) / kBurstsPerSecond);
  tokens_ = burst_;
  backlog_ = false;
  lastUs_ = nowUs;
}

void Pacer::Refill(std::int64_t nowUs) {
  if (nowUs <= lastUs_) return;
  const double most = backlog_ ? 2 * burst_ : burst_;
  tokens_ = std::min(
      most, tokens_ + static_cast<double>(nowUs - lastUs_) * static_cast<double>(rate_) / 1e6);
  lastUs_ = nowUs;
}

std::size_t Pacer::Allowance(std::int64_t nowUs) {
  if (rate_ == 0) return std::numeric_limits<std::size_t>::max();
  Refill(nowUs);
  return tokens_ >= 1.0 ? static_cast<std::size_t>(tokens_) : 0;
}

std::int64_t Pacer::NextUs(std::int64_t nowUs, std::size_t wanted) {
  if (rate_ == 0) return nowUs;
  Refill(nowUs);
  // At 2400 bytes per second a burst is 200, so with no tokens and 500 wanted the wait is 83334
  // microseconds, for 200 bytes.
  const double target = std::clamp(static_cast<double>(wanted), 1.0, std::ceil(burst_));
  if (tokens_ >= target) return nowUs;
  const double missing = target - tokens_;
  return nowUs + static_cast<std::int64_t>(std::ceil(missing * 1e6 / static_cast<double>(rate_)));
}

}  // namespace quorven::host
