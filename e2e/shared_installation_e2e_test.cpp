// Four nodes of the real binary in one installation, each on its own built-in modem,
// take calls at the same time: the statistics file they share ends with every call.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "e2e/installation.h"

namespace quorven::e2e {
namespace {

constexpr int kNodes = 4;
constexpr int kRounds = 3;

struct RunningNode {
  LaunchOptions options;
  std::unique_ptr<PtyScreen> local;
};

TEST(SharedInstallationE2E, FourNodesCountEveryCallInTotalAndPerBoard) {
  Installation inst;
  for (int n = 2; n <= kNodes; ++n) {
    std::filesystem::copy_file(inst.home() / "QUORVEN.CFG",
                               inst.home() / ("NODE" + std::to_string(n) + ".CFG"));
  }
  std::array<RunningNode, kNodes> nodes;
  for (int n = 0; n < kNodes; ++n) {
    nodes[n].options = inst.Launch(n == 0 ? std::vector<std::string>{}
                                          : std::vector<std::string>{std::to_string(n + 1)});
    nodes[n].local = std::make_unique<PtyScreen>(nodes[n].options);
  }
  // Every wait also drains the other screens, so no node stalls on a full terminal.
  const auto pumpAll = [&] {
    for (auto& node : nodes) node.local->Pump();
  };
  for (auto& node : nodes) {
    ASSERT_TRUE(node.local->WaitForText("Modem Activity:", 15s)) << node.local->Dump();
  }

  std::array<int, 2> expected = {0, 0};
  for (int round = 0; round < kRounds; ++round) {
    std::array<std::unique_ptr<PtyScreen>, kNodes> callers;
    for (int n = 0; n < kNodes; ++n) {
      callers[n] = std::make_unique<PtyScreen>(TelnetCall(ModemPortOf(nodes[n].options)));
    }
    const auto waitAll = [&](std::string_view text, int count) {
      for (int n = 0; n < kNodes; ++n) {
        auto& caller = *callers[n];
        ASSERT_TRUE(caller.WaitFor(
            [&] {
              pumpAll();
              return caller.CountInOutput(text) >= count;
            },
            40s))
            << "node " << n + 1 << " waits for " << text << "\n"
            << caller.Dump() << nodes[n].local->Dump();
      }
    };
    // A key is typed once the whole menu is shown and the node reads the line.
    waitAll("one key is enough", 1);
    for (auto& caller : callers) ASSERT_TRUE(caller->WaitQuiet(300ms));
    // All four choose a board at once; the boards are mixed differently each round.
    for (int n = 0; n < kNodes; ++n) {
      const int board = (n + round) % 3 == 0 ? 2 : 1;
      ++expected[board - 1];
      callers[n]->Type(std::to_string(board));
    }
    // The line is typed once the board asks for it, so its read has the line cooked.
    waitAll("press Enter to return", 1);
    for (auto& caller : callers) caller->Type("hello board\r");
    waitAll("You typed: hello board", 1);
    waitAll("one key is enough", 2);
    for (auto& caller : callers) ASSERT_TRUE(caller->WaitQuiet(300ms));
    for (auto& caller : callers) caller->Type("H");
    waitAll("Connection closed", 1);
    for (auto& node : nodes) {
      ASSERT_TRUE(node.local->WaitFor(
          [&] {
            pumpAll();
            return node.local->Contains("Modem Activity:");
          },
          30s))
          << node.local->Dump();
    }
  }
  const std::string stats = FileBytes(inst.home() / "DATA" / "QUORVEN.DAT");
  ASSERT_GE(stats.size(), 10u) << stats;
  EXPECT_EQ(stats.substr(10),
            "\r\n" + std::to_string(expected[0]) + "\r\n" + std::to_string(expected[1]) + "\r\n")
      << stats;
  EXPECT_EQ(expected[0] + expected[1], kNodes * kRounds);
  // The call log has a line for every call, with the caller's address as the built-in
  // modem saw the connection.
  const std::string log = FileBytes(inst.home() / "LOGS" / "CALLS.LOG");
  int lines = 0;
  int fromLoopback = 0;
  for (size_t pos = log.find("\r\n"); pos != std::string::npos; pos = log.find("\r\n", pos + 2)) {
    ++lines;
  }
  for (size_t pos = log.find(" from 127.0.0.1:"); pos != std::string::npos;
       pos = log.find(" from 127.0.0.1:", pos + 1)) {
    ++fromLoopback;
  }
  EXPECT_EQ(lines, kNodes * kRounds) << log;
  EXPECT_EQ(fromLoopback, kNodes * kRounds) << log;
  for (int n = 1; n <= kNodes; ++n) {
    EXPECT_NE(log.find(" node " + std::to_string(n) + " from "), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace quorven::e2e
