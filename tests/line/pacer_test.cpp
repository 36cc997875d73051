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
  p.SetRate(3840, 0);  // 38400 bit/s: bursts of 320 bytes
  std::size_t sent = 0;
  for (std::int64_t us = 0; us <= 1'000'000; us += 1000) {
    const std::size_t n = p.Allowance(us);
    p.Consume(n);
    sent += n;
  }
  EXPECT_GE(sent, 3840u);
  EXPECT_LE(sent, 3840u + 320u) << "at most one burst (1/12 s) above the rate";
}

TEST(Pacer, NextTimeWhenEmpty) {
  Pacer p;
  p.SetRate(1200, 0);  // a byte every 833 us, bursts of 100
  EXPECT_EQ(p.Allowance(0), 100u);
  p.Consume(100);
  EXPECT_EQ(p.Allowance(0), 0u);
  EXPECT_EQ(p.NextUs(0), 834);
  EXPECT_EQ(p.Allowance(5000), 6u);
}

TEST(Pacer, AQueueWaitsForAWholeBurst) {
  Pacer p;
  p.SetRate(1200, 0);  // bursts of 100
  p.Consume(100, true);
  EXPECT_EQ(p.NextUs(0, 5), 4167) << "five bytes queued: when five may go";
  EXPECT_EQ(p.NextUs(0, 500), 83334) << "a long queue: when a burst may go";
  EXPECT_EQ(p.NextUs(0), 834) << "by default, when one byte may go";
  p.SetRate(30, 0);  // 300 bit/s: bursts of 2.5 bytes
  p.Consume(2, true);
  EXPECT_EQ(p.NextUs(0, 500), 83334) << "three bytes, so that the wake-ups stay 12 a second";
}

// A sender that wakes late keeps the time it overslept while bytes wait, up to one
// burst more; after a pause with nothing to send the first burst is a plain one.
TEST(Pacer, LateTurnsCatchUpButPausesDoNotBank) {
  Pacer p;
  p.SetRate(1200, 0);
  p.Consume(100, true);
  EXPECT_EQ(p.Allowance(125'000), 150u);
  p.Consume(150, true);
  EXPECT_EQ(p.Allowance(500'000), 200u) << "two bursts at most";
  p.Consume(200, false);
  EXPECT_EQ(p.Allowance(10'000'000), 100u);
}

}  // namespace
}  // namespace quorven::host
