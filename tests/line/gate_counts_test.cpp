// The caller gate's decisions over its counts: the limit per sliding minute, the calls
// at once from one address (a node that has ended holds none), the lists before the
// limits, and a table that stays usable under a storm from many addresses.
#include "host/line/gate_counts.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quorven::host {
namespace {

struct Step {
  std::int64_t atMs;
  const char* address;
  bool admit;
  const char* reason = "";
};

void RunSteps(const GateRules& rules, const std::vector<Step>& steps) {
  auto counts = std::make_unique<GateCounts>();
  const ProcessAlive alive = [](pid_t) { return true; };
  int n = 0;
  for (const Step& s : steps) {
    const GateVerdict v = DecideOnCaller(rules, *counts, *ParseIpAddress(s.address), s.atMs, alive);
    EXPECT_EQ(v.admit, s.admit) << "step " << n << " " << s.address << " at " << s.atMs;
    EXPECT_EQ(v.reason, s.reason) << "step " << n;
    ++n;
  }
}

GateRules Limits(int perMinute, int atOnce) {
  GateRules r;
  r.perMinute = perMinute;
  r.atOnce = atOnce;
  return r;
}

constexpr char kRate[] = "more than 3 calls a minute";

TEST(GateCounts, LimitPerMinuteCutsAStormAndSlidesOpenAgain) {
  RunSteps(Limits(3, 0), {
                             {0, "192.0.2.1", true},
                             {10, "192.0.2.1", true},
                             {20, "192.0.2.1", true},
                             {30, "192.0.2.1", false, kRate},
                             {40, "198.51.100.1", true},  // another address has its own count
                             {59999, "192.0.2.1", false, kRate},
                             // A minute on, the last minute's four still weigh almost fully.
                             {60000, "192.0.2.1", false, kRate},
                             // Two minutes after the storm began nothing of it is left.
                             {120000, "192.0.2.1", true},
                             {120001, "192.0.2.1", true},
                         });
}

TEST(GateCounts, RefusedConnectionsCountSoAStormStaysCutOff) {
  std::vector<Step> steps = {
      {0, "192.0.2.1", true}, {1, "192.0.2.1", true}, {2, "192.0.2.1", true}};
  for (int i = 0; i < 20; ++i) steps.push_back({3000 * (i + 1), "192.0.2.1", false, kRate});
  // 63 s after the start: the storm of the last minute still counts over the limit.
  steps.push_back({63000, "192.0.2.1", false, kRate});
  RunSteps(Limits(3, 0), steps);
}

TEST(GateCounts, ListsComeBeforeTheLimits) {
  GateRules r = Limits(1, 0);
  r.allow.push_back(*ParseIpNetwork("192.0.2.0/24"));
  r.deny.push_back(*ParseIpNetwork("203.0.113.0/24"));
  RunSteps(r, {
                  {0, "192.0.2.1", true},
                  {1, "192.0.2.1", true},  // allowed: past the limit
                  {2, "192.0.2.1", true},
                  {3, "203.0.113.9", false, "denied"},  // denied: at once, the first time
                  {4, "198.51.100.1", true},
                  {5, "198.51.100.1", false, "more than 1 calls a minute"},
              });
}

TEST(GateCounts, NoLimitWhenZero) {
  std::vector<Step> steps;
  for (int i = 0; i < 100; ++i) steps.push_back({i, "192.0.2.1", true});
  RunSteps(Limits(0, 0), steps);
}

TEST(GateCounts, CallsAtOnceCountLiveNodesOnly) {
  auto counts = std::make_unique<GateCounts>();
  std::set<pid_t> live = {100, 101, 102};
  const ProcessAlive alive = [&](pid_t pid) { return live.count(pid) != 0; };
  const GateRules rules = Limits(0, 2);
  const IpAddress caller = *ParseIpAddress("192.0.2.1");
  const IpAddress other = *ParseIpAddress("192.0.2.2");
  auto decide = [&](const IpAddress& a) { return DecideOnCaller(rules, *counts, a, 0, alive); };
  NoteCallOf(*counts, 100, &caller, alive);
  EXPECT_TRUE(decide(caller).admit);
  NoteCallOf(*counts, 101, &caller, alive);
  const GateVerdict full = decide(caller);
  EXPECT_FALSE(full.admit);
  EXPECT_EQ(full.reason, "2 calls at once");
  EXPECT_TRUE(decide(other).admit);
  NoteCallOf(*counts, 100, nullptr, alive);  // node 100's call is over
  EXPECT_TRUE(decide(caller).admit);
  NoteCallOf(*counts, 100, &caller, alive);
  EXPECT_FALSE(decide(caller).admit);
  live.erase(101);  // killed with its call up
  EXPECT_TRUE(decide(caller).admit);
  NoteCallOf(*counts, 102, &caller, alive);  // may take the dead node's slot
  EXPECT_FALSE(decide(caller).admit);
}

TEST(GateCounts, AStormFromManyAddressesKeepsTheTableUsable) {
  auto counts = std::make_unique<GateCounts>();
  const ProcessAlive alive = [](pid_t) { return true; };
  const GateRules rules = Limits(2, 0);
  // Far more addresses than slots, each once: every one is let through.
  for (int i = 0; i < 4 * GateCounts::kRateSlots; ++i) {
    const std::string text = "10." + std::to_string(i >> 16 & 255) + "." +
                             std::to_string(i >> 8 & 255) + "." + std::to_string(i & 255);
    ASSERT_TRUE(DecideOnCaller(rules, *counts, *ParseIpAddress(text), i, alive).admit) << text;
  }
  // A storm from one address among them is still cut off after the limit.
  const IpAddress storm = *ParseIpAddress("192.0.2.1");
  EXPECT_TRUE(DecideOnCaller(rules, *counts, storm, 100000, alive).admit);
  EXPECT_TRUE(DecideOnCaller(rules, *counts, storm, 100001, alive).admit);
  EXPECT_FALSE(DecideOnCaller(rules, *counts, storm, 100002, alive).admit);
}

}  // namespace
}  // namespace quorven::host
