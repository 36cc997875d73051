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

}  // namespace
}  // namespace quorven::host
