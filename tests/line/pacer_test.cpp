// The pacing token bucket on a made-up time line.
#include "host/line/pacer.h"

#include <gtest/gtest.h>

namespace quorven::host {
namespace {

TEST(Pacer, UnlimitedByDefault) {
  Pacer p;
  EXPECT_FALSE(p.Limited());
  EXPECT_GT(p.Allowance(0), 1u << 30);
}

TEST(Pacer, RateOverASecond) {
  Pacer p;
  p.SetRate(3840, 0);  // 38400 bit/s
  std::size_t sent = 0;
  for (std::int64_t us = 0; us <= 1'000'000; us += 1000) {
    const std::size_t n = p.Allowance(us);
    p.Consume(n);
    sent += n;
  }
  EXPECT_GE(sent, 3840u);
  EXPECT_LE(sent, 3840u + 77u) << "at most one burst (1/50 s) above the rate";
}

TEST(Pacer, NextTimeWhenEmpty) {
  Pacer p;
  p.SetRate(1000, 0);  // one byte per millisecond, bursts of 20
  EXPECT_EQ(p.Allowance(0), 20u);
  p.Consume(20);
  EXPECT_EQ(p.Allowance(0), 0u);
  EXPECT_EQ(p.NextUs(0), 1000);
  EXPECT_EQ(p.Allowance(5000), 5u);
}

TEST(Pacer, AQueueWaitsForAWholeBurst) {
  Pacer p;
  p.SetRate(1000, 0);  // bursts of 20
  p.Consume(20, true);
  EXPECT_EQ(p.NextUs(0, 5), 5000) << "five bytes queued: when five may go";
  EXPECT_EQ(p.NextUs(0, 500), 20000) << "a long queue: when a burst may go";
  EXPECT_EQ(p.NextUs(0), 1000) << "by default, when one byte may go";
  p.SetRate(240, 0);  // 2400 bit/s: bursts of 4.8 bytes
  p.Consume(4, true);
  EXPECT_EQ(p.NextUs(0, 500), 17500) << "five bytes, so that the wake-ups stay 50 a second";
}

// A sender that wakes late keeps the time it overslept while bytes wait, up to one
// burst more; after a pause with nothing to send the first burst is a plain one.
TEST(Pacer, LateTurnsCatchUpButPausesDoNotBank) {
  Pacer p;
  p.SetRate(1000, 0);
  p.Consume(20, true);
  EXPECT_EQ(p.Allowance(30'000), 30u);
  p.Consume(30, true);
  EXPECT_EQ(p.Allowance(100'000), 40u) << "two bursts at most";
  p.Consume(40, false);
  EXPECT_EQ(p.Allowance(10'000'000), 20u);
}

}  // namespace
}  // namespace quorven::host
