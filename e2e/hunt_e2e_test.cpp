// Four headless nodes of the real binary on one published port (a hunt group), with
// raw TCP callers: each of four callers at once reaches a node of its own, a fifth is
// busy, a node freed by a hang-up takes the next call, a node killed with calls up takes
// nothing of the others with it; and the caller gate in front of the group.
#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include "e2e/installation.h"
#include "e2e/support/headless_process.h"
#include "e2e/support/raw_caller.h"

namespace quorven::e2e {
namespace {

constexpr int kNodes = 4;
constexpr auto kReach = 30s;

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class HuntGroupE2E : public ::testing::Test {
 protected:
  HuntGroupE2E() {
    for (int n = 2; n <= kNodes; ++n) {
      std::filesystem::copy_file(inst.home() / "QUORVEN.CFG",
                                 inst.home() / ("NODE" + std::to_string(n) + ".CFG"));
    }
  }
  void WriteGate(const std::string& rules) const {
    std::ofstream(gate, std::ios::binary | std::ios::trunc) << rules;
  }
  void StartAll() {
    for (int n = 1; n <= kNodes; ++n) {
      LaunchOptions o = inst.Launch(n == 1 ? std::vector<std::string>{}
                                           : std::vector<std::string>{std::to_string(n)});
      for (auto& [k, v] : o.env) {
        if (k == "QUORVEN_COM1") v = "modem:127.0.0.1:" + std::to_string(port) + ",raw,hunt";
        if (k == "ASAN_OPTIONS") v = "detect_leaks=0:verify_asan_link_order=0";
      }
      o.env.push_back({"QUORVEN_CONSOLE", "headless"});
      o.env.push_back({"QUORVEN_GATE", gate.string()});
      nodes[n - 1] = std::make_unique<HeadlessProcess>(o);
    }
    ASSERT_TRUE(WaitUntil([&] { return Members() == kNodes; }, 20s)) << Errors();
  }
  // The nodes of the group: the sockets in the group's directory that a node listens on.
  int Members() const {
    const auto dir = inst.home().parent_path() / "run" / "quorven" / "hunt" /
                     ("hunt-127.0.0.1-" + std::to_string(port));
    int n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      if (e.path().extension() == ".node") ++n;
    }
    return n;
  }
  // Waits, reading what the nodes write so that no node stalls on a full pipe.
  template <typename Done>
  bool WaitUntil(Done done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      for (auto& node : nodes) {
        if (node) node->WaitExit(5ms);
      }
    }
    return true;
  }
  std::string Log() const { return FileBytes(inst.home() / "LOGS" / "CALLS.LOG"); }
  std::string Errors() const {
    std::string all;
    for (const auto& node : nodes) {
      if (node) all += node->error();
    }
    return all;
  }
  // A caller that reached a node: the node answered and showed its menu.
  bool Reached(Caller& caller) {
    return WaitUntil([&] { return caller.WaitFor("one key is enough", 1ms); }, kReach);
  }
  // The node that logged the call that ended with the caller's hang-up choice, the
  // count-th such line.
  std::string NodeOfHangUp(int count) {
    std::string log;
    if (!WaitUntil([&] { return Count(log = Log(), " ended H\r\n") >= count; }, kReach)) return "";
    std::size_t end = 0;
    for (int i = 0; i < count; ++i) end = log.find(" ended H\r\n", end + 1);
    const std::size_t line = log.rfind('\n', end) + 1;
    const std::size_t at = log.find(" node ", line) + 6;
    return log.substr(at, log.find(' ', at) - at);
  }
  std::string HangUp(Caller& caller, int count) {
    caller.Send("H");
    EXPECT_TRUE(WaitUntil([&] { return caller.WaitHangUp(1ms); }, kReach));
    return NodeOfHangUp(count);
  }

  Installation inst;
  const int port = Installation::FreePort();
  const std::filesystem::path gate = inst.home().parent_path() / "gate.rules";
  std::array<std::unique_ptr<HeadlessProcess>, kNodes> nodes;
};

TEST_F(HuntGroupE2E, CallsFindAFreeNodeBusyOnlyWhenAllAreAndAKilledNodeTakesNoOtherCall) {
  WriteGate("per-minute 0\nat-once 0\n");
  StartAll();
  std::array<std::unique_ptr<Caller>, kNodes> callers;
  for (auto& c : callers) c = std::make_unique<Caller>(port);
  for (auto& c : callers) ASSERT_TRUE(Reached(*c)) << c->received() << Errors();
  Caller fifth(port);
  EXPECT_TRUE(fifth.WaitFor("BUSY", 10s)) << fifth.received();
  EXPECT_TRUE(fifth.WaitHangUp(5s));

  // The first caller hangs up; the next caller reaches the node it leaves free.
  const std::string freed = HangUp(*callers[0], 1);
  ASSERT_FALSE(freed.empty()) << Log();
  callers[0] = std::make_unique<Caller>(port);
  ASSERT_TRUE(Reached(*callers[0])) << Errors();
  EXPECT_EQ(HangUp(*callers[0], 2), freed) << Log();
  callers[0] = std::make_unique<Caller>(port);
  ASSERT_TRUE(Reached(*callers[0]));

  // Node 2 is killed with its call up: its caller loses the line, no other does, and
  // the port still answers (busy, since the three left are in use).
  nodes[1]->Signal(SIGKILL);
  ASSERT_TRUE(nodes[1]->WaitExit(10s));
  int lost = -1;
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (int i = 0; i < kNodes; ++i) {
          if (callers[i]->WaitHangUp(1ms)) lost = i;
        }
        return lost >= 0;
      },
      10s));
  Caller probe(port);
  EXPECT_TRUE(probe.WaitFor("BUSY", 10s)) << probe.received();
  std::set<std::string> still;
  int hungUp = 2;
  for (int i = 0; i < kNodes; ++i) {
    if (i == lost) continue;
    EXPECT_FALSE(callers[i]->WaitHangUp(1ms)) << "caller " << i << " lost its call too";
    still.insert(HangUp(*callers[i], ++hungUp));
  }
  EXPECT_EQ(still.size(), 3u) << Log();
  EXPECT_EQ(still.count("2"), 0u) << Log();
  // Back with three free nodes, callers get through again.
  Caller after(port);
  EXPECT_TRUE(Reached(after)) << after.received() << Errors();
}

TEST_F(HuntGroupE2E, GateCutsAStormOffForTheWholeGroupAndLetsOthersThrough) {
  WriteGate(
      "per-minute 5\n"
      "at-once 0\n"
      "deny 127.0.0.64/26\n"
      "allow 127.0.0.9\n");
  StartAll();
  // Twenty connections at once from one address: five pass (whichever node they
  // reach, the group counts together), fifteen are refused.
  std::vector<std::unique_ptr<Caller>> storm;
  for (int i = 0; i < 20; ++i) storm.push_back(std::make_unique<Caller>(port, false, "127.0.0.5"));
  int refused = 0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        refused = 0;
        for (auto& c : storm) refused += c->WaitFor("CALL REFUSED", 1ms) ? 1 : 0;
        return refused >= 15;
      },
      10s))
      << refused;
  std::this_thread::sleep_for(500ms);
  refused = 0;
  for (auto& c : storm) refused += c->WaitFor("CALL REFUSED", 1ms) ? 1 : 0;
  EXPECT_EQ(refused, 15);
  storm.clear();

  // Another address still reaches a node; the storm's address stays cut off.
  Caller other(port, false, "127.0.0.2");
  EXPECT_TRUE(Reached(other)) << other.received() << Errors();
  Caller again(port, false, "127.0.0.5");
  EXPECT_TRUE(again.WaitFor("CALL REFUSED", 5s));
  // A denied network is refused at once, the first time.
  Caller denied(port, false, "127.0.0.70");
  EXPECT_TRUE(denied.WaitFor("CALL REFUSED", 5s));
  // An allowed address passes the limit.
  for (int i = 0; i < 7; ++i) {
    Caller allowed(port, false, "127.0.0.9");
    EXPECT_FALSE(allowed.WaitFor("CALL REFUSED", 500ms)) << "allowed caller " << i;
  }
  // A changed file holds for the next caller, no restart.
  WriteGate("deny 127.0.0.2\n");
  Caller nowDenied(port, false, "127.0.0.2");
  EXPECT_TRUE(nowDenied.WaitFor("CALL REFUSED", 5s));
  other.Send("H");
  ASSERT_TRUE(WaitUntil([&] { return other.WaitHangUp(1ms); }, kReach));

  // Every refusal is a line of the call log with its reason, written by the node that
  // refused it once that node is idle.
  std::string log;
  EXPECT_TRUE(WaitUntil(
      [&] {
        log = Log();
        return Count(log, "ended refused (more than 5 calls a minute)") >= 16 &&
               Count(log, "ended refused (denied)") >= 2;
      },
      kReach))
      << log;
  EXPECT_EQ(Count(log, "ended refused (more than 5 calls a minute)"), 16) << log;
  EXPECT_EQ(Count(log, " from 127.0.0.70:"), 1) << log;
  for (std::size_t at = log.find("from 127.0.0.9:"); at != std::string::npos;
       at = log.find("from 127.0.0.9:", at + 1)) {
    const std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_EQ(line.find("refused"), std::string::npos) << "an allowed caller: " << line;
  }
}

}  // namespace
}  // namespace quorven::e2e
