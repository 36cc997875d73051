// The line a board program gets, through the real quorven binary and a real child: every
// byte value both ways byte for byte over telnet and raw, the caller's "+++" and signal
// keys delivered as data, and a missing batch file reported to the sysop's log only.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "e2e/installation.h"
#include "tests/line/loopback.h"

namespace quorven::e2e {
namespace {

using host::testing::AllByteValues;
using host::testing::PauseMs;
using host::testing::TcpCaller;
using host::testing::TelnetEncoded;

constexpr int kWaitMs = 30'000;

std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A node of the demo installation whose BAT\BBS1.BAT is the given script (none when
// empty), its console in a pseudo-terminal, its modem in telnet or raw mode.
class Node {
 public:
  Node(const std::string& board, bool raw) : options_(inst_.Launch()) {
    const auto script = inst_.home() / "BAT" / "BBS1.BAT";
    if (board.empty()) {
      std::filesystem::remove(script);
    } else {
      std::ofstream(script, std::ios::binary) << board;
    }
    for (auto& [name, value] : options_.env) {
      if (name != "QUORVEN_COM1") continue;
      port_ = std::stoi(value.substr(value.rfind(':') + 1));
      if (raw) value += ",raw";
    }
    console_ = std::make_unique<PtyScreen>(options_);
  }
  const std::filesystem::path& home() const { return inst_.home(); }
  PtyScreen& console() { return *console_; }
  // True once the node waits for calls, its modem listening.
  bool Idle() { return console_->WaitForText("Modem Activity:", 10s); }
  int port() const { return port_; }

  // Calls, answers the cursor query, waits for the menu and chooses BBS #1; what the
  // caller received up to the choice is forgotten.
  bool CallAndChooseTheBoard(TcpCaller& caller) {
    if (!caller.connected() || !caller.Sees("\x1b[6n", kWaitMs)) return false;
    caller.Send("\x1b[24;1R");
    if (!caller.Sees("one key is enough", kWaitMs)) return false;
    caller.ClearReceived();  // from here on: the board, then the menu again
    caller.Send("1");
    return true;
  }

 private:
  Installation inst_;
  LaunchOptions options_;
  int port_ = 0;
  std::unique_ptr<PtyScreen> console_;
};

int Count(const std::string& all, std::string_view text) {
  int n = 0;
  for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
  return n;
}

class ChildLineE2E : public ::testing::TestWithParam<bool> {};

TEST_P(ChildLineE2E, EveryByteValueReachesTheCallerAndTheBoardUnchanged) {
  const bool raw = GetParam();
  Node node("printf '<<go>>'; cat all; head -c 256 > keys; printf '<<end>>'\n", raw);
  const std::string all = AllByteValues();
  std::ofstream(node.home() / "all", std::ios::binary) << all;
  ASSERT_TRUE(node.Idle()) << node.console().Dump();
  TcpCaller caller(node.port());
  ASSERT_TRUE(node.CallAndChooseTheBoard(caller)) << caller.received();
  const std::string fromBoard = raw ? all : TelnetEncoded(all, false);
  ASSERT_TRUE(caller.Sees("<<go>>" + fromBoard, kWaitMs)) << caller.received();
  caller.Send(raw ? all : TelnetEncoded(all, true));
  ASSERT_TRUE(caller.Sees("<<end>>", kWaitMs));
  const std::string& got = caller.received();
  EXPECT_EQ(got.substr(got.find("<<go>>"), fromBoard.size() + 13), "<<go>>" + fromBoard + "<<end>>")
      << "nothing added, nothing echoed";
  EXPECT_EQ(Slurp(node.home() / "keys"), all);
  // The caller is still online: the menu comes again.
  EXPECT_TRUE(caller.Sees("one key is enough", kWaitMs));
  EXPECT_EQ(Count(caller.received(), "Welcome, caller."), 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, ChildLineE2E, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& mode) {
                           return mode.param ? "Raw" : "Telnet";
                         });

// "+++" between guard times, Ctrl-C and Ctrl-\ from the caller are data for the board:
// the modem stays on line and the batch file runs to its end.
TEST(ChildLineE2E, EscapeAndSignalKeysFromTheCallerAreDataForTheBoard) {
  Node node("printf '<<ready>>'; head -c 8 > keys; printf '<<end>>'\n", false);
  ASSERT_TRUE(node.Idle()) << node.console().Dump();
  TcpCaller caller(node.port());
  ASSERT_TRUE(node.CallAndChooseTheBoard(caller)) << caller.received();
  ASSERT_TRUE(caller.Sees("<<ready>>", kWaitMs)) << caller.received();
  PauseMs(1500);  // beyond the guard time of one second on both sides
  caller.Send("+++");
  PauseMs(1500);
  caller.Send(
      "\x03\x1c"
      "abc");
  ASSERT_TRUE(caller.Sees("<<end>>", kWaitMs)) << caller.received();
  EXPECT_EQ(Slurp(node.home() / "keys"),
            "+++\x03\x1c"
            "abc");
  const std::string& got = caller.received();
  EXPECT_EQ(got.substr(got.find("<<ready>>")).rfind("<<ready>><<end>>", 0), 0u) << "nothing echoed";
  ASSERT_TRUE(caller.Sees("one key is enough", kWaitMs));
  EXPECT_EQ(Count(caller.received(), "Welcome, caller."), 1);
}

// The shell's word on a missing batch file goes to the sysop's log, dated and named; the
// caller sees neither the path nor the message and is back in the menu.
TEST(ChildLineE2E, MissingBatchFileIsTheSysopsNewsNotTheCallers) {
  Node node("", false);
  ASSERT_TRUE(node.Idle()) << node.console().Dump();
  TcpCaller caller(node.port());
  ASSERT_TRUE(node.CallAndChooseTheBoard(caller)) << caller.received();
  ASSERT_TRUE(caller.Sees("Loading...", kWaitMs));
  ASSERT_TRUE(caller.Sees("one key is enough", kWaitMs)) << caller.received();
  const std::string& got = caller.received();
  for (const std::string& text : {node.home().string(), std::string("BBS1"), std::string("sh:"),
                                  std::string("No such file")}) {
    EXPECT_EQ(got.find(text), std::string::npos) << text;
  }
  const std::string log = Slurp(node.home() / "LOGS" / "CHILD.LOG");
  EXPECT_NE(log.find(" BAT\\BBS1.BAT 1 "), std::string::npos) << log;
  EXPECT_NE(log.find("BAT/BBS1.BAT"), std::string::npos) << log;
}

}  // namespace
}  // namespace quorven::e2e
