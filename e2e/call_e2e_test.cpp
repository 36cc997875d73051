// A whole call end to end: the real quorven binary in a temporary installation, its
// built-in modem on loopback, and a real telnet client in a pseudo-terminal whose
// screen libvterm decodes and which answers the cursor query like a terminal.
#include <gtest/gtest.h>

#include <thread>

#include "e2e/installation.h"

namespace quorven::e2e {
namespace {

struct Node {
  explicit Node(double scale = 1.0, std::vector<std::string> args = {}, bool headless = false)
      : options(inst.Launch(std::move(args))) {
    if (scale != 1.0) options.env.push_back({"QUORVEN_TIME_SCALE", std::to_string(scale)});
    if (headless) options.env.push_back({"QUORVEN_CONSOLE", "headless"});
    screen = std::make_unique<PtyScreen>(options);
  }
  Installation inst;
  LaunchOptions options;
  std::unique_ptr<PtyScreen> screen;
};

TEST(CallE2E, MenuBoardAndCountThenASecondCall) {
  Node node;
  PtyScreen& local = *node.screen;
  ASSERT_TRUE(local.WaitForText("Modem Activity:", 10s)) << local.Dump();
  {
    PtyScreen caller(TelnetCall(ModemPortOf(node.options)));
    ASSERT_TRUE(caller.WaitForText("Welcome, caller.", 30s)) << caller.Dump() << local.Dump();
    // The menu arrives in colour: its welcome line is cyan.
    int row = 0;
    for (int r = 1; r <= 25; ++r) {
      if (caller.RowText(r).find("Welcome, caller.") != std::string::npos) row = r;
    }
    const int col = static_cast<int>(caller.RowText(row).find("Welcome")) + 1;
    EXPECT_EQ(caller.Cell(row, col).pcFg(), 3) << caller.Dump();

    // What the board program writes is looked for in the stream, since the menu that
    // follows it may clear the screen before the test looks.
    auto sent = [&](std::string_view text) { return caller.CountInOutput(text) > 0; };
    caller.Type("1");
    ASSERT_TRUE(caller.WaitFor([&] { return sent("Welcome to Main Board!"); }, 15s))
        << caller.Dump();
    ASSERT_TRUE(caller.WaitFor([&] { return sent("Node 1, connected at"); }, 5s)) << caller.Dump();
    caller.Type("hello board\r");
    ASSERT_TRUE(caller.WaitFor([&] { return sent("You typed: hello board"); }, 10s))
        << caller.Dump();
    // The board's line ends reach the caller once each, CR LF, not CR CR LF.
    EXPECT_TRUE(sent("Main Board!\r\nNode 1, connected at")) << caller.Dump();
    // Back from the board the caller is still online, so the menu comes again.
    ASSERT_TRUE(caller.WaitFor([&] { return caller.CountInOutput("Welcome, caller.") >= 2; }, 20s))
        << caller.Dump();
    EXPECT_EQ(FileBytes(node.inst.home() / "DATA" / "QUORVEN.DAT").substr(10), "\r\n1\r\n0\r\n");
    caller.Type("H");
    ASSERT_TRUE(caller.WaitForText("Connection closed", 15s)) << caller.Dump();
  }
  ASSERT_TRUE(local.WaitForText("Main Board: 1", 15s)) << local.Dump();
  {
    PtyScreen caller(TelnetCall(ModemPortOf(node.options)));
    ASSERT_TRUE(caller.WaitForText("Welcome, caller.", 30s)) << caller.Dump() << local.Dump();
    caller.Type("H");
    ASSERT_TRUE(caller.WaitForText("Connection closed", 15s)) << caller.Dump();
  }
}

// Debian's telnet in line mode sends a whole line at Enter; the built-in modem turns its
// CR LF into one CR, so K and Enter arrives as "K" CR, 1 and Enter as "1" CR.
TEST(CallE2E, KeyAndEnterFromTelnetInLineMode) {
  Node node(1.0, {"/K"});
  PtyScreen& local = *node.screen;
  ASSERT_TRUE(local.WaitForText("Modem Activity:", 10s)) << local.Dump();
  const auto callInLineMode = [&](PtyScreen& caller) {
    ASSERT_TRUE(caller.WaitForText("Welcome, caller.", 30s)) << caller.Dump();
    caller.Type("\x1d");  // the telnet client's escape character: its command prompt
    ASSERT_TRUE(caller.WaitForText("telnet>", 5s)) << caller.Dump();
    caller.Type("mode line\r");
    ASSERT_TRUE(caller.WaitQuiet(300ms));
  };
  {
    PtyScreen caller(TelnetCall(ModemPortOf(node.options)));
    callInLineMode(caller);
    caller.Type("K\r");
    ASSERT_TRUE(caller.WaitFor([&] { return caller.CountInOutput("Enter Password:") > 0; }, 10s))
        << caller.Dump();
  }
  ASSERT_TRUE(local.WaitForText("Modem Activity:", 30s)) << local.Dump();
  PtyScreen caller(TelnetCall(ModemPortOf(node.options)));
  callInLineMode(caller);
  auto sent = [&](std::string_view text) { return caller.CountInOutput(text) > 0; };
  caller.Type("1\r");
  ASSERT_TRUE(caller.WaitFor([&] { return sent("Welcome to Main Board!"); }, 15s)) << caller.Dump();
  // The demo board cooks its line for its read: a typed line and Enter reach it.
  caller.Type("hello board\r");
  ASSERT_TRUE(caller.WaitFor([&] { return sent("You typed: hello board"); }, 10s)) << caller.Dump();
}

// Headless, the wait loop rests between its steps and the built-in modem's ring wakes
// it. The caller is welcomed about 7 s after dialling, as from a node on a terminal (the
// 2 s of the first ring, the handshake, the session's opening); a first ring that went
// unseen would be answered only at the next one, 6 s later.
TEST(CallE2E, HeadlessNodeAnswersTheFirstRingOfEachCall) {
  Node node(1.0, {}, true);
  std::this_thread::sleep_for(3s);  // start-up and the modem's initialisation
  for (int call = 1; call <= 2; ++call) {
    const auto dialled = std::chrono::steady_clock::now();
    PtyScreen caller(TelnetCall(ModemPortOf(node.options)));
    ASSERT_TRUE(caller.WaitForText("Welcome, caller.", 30s)) << call << caller.Dump();
    EXPECT_LT(std::chrono::steady_clock::now() - dialled, 10s) << call;
    caller.Type("H");
    ASSERT_TRUE(caller.WaitForText("Connection closed", 15s)) << caller.Dump();
    std::this_thread::sleep_for(1s);  // back to the idle state
  }
}

TEST(CallE2E, SilentCallerIsTimedOut) {
  // UserTimeout is 120 s in the demo; time runs 20 times faster here.
  Node node(20.0);
  PtyScreen& local = *node.screen;
  ASSERT_TRUE(local.WaitForText("Modem Activity:", 10s)) << local.Dump();
  PtyScreen caller(TelnetCall(ModemPortOf(node.options)));
  ASSERT_TRUE(caller.WaitForText("Welcome, caller.", 30s)) << caller.Dump();
  ASSERT_TRUE(caller.WaitForText("Connection closed", 30s)) << caller.Dump();
}

}  // namespace
}  // namespace quorven::e2e
