// SSH callers end to end: the real quorven binary with an SSH front door on its built-in
// modem, called by Debian's OpenSSH client in a pseudo-terminal whose screen libvterm
// decodes and which answers the cursor query like a terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "e2e/installation.h"
#include "e2e/support/headless_process.h"

namespace quorven::e2e {
namespace {

struct SshNode {
  SshNode() : options(inst.Launch()), sshPort(std::to_string(Installation::FreePort())) {
    for (auto& [name, value] : options.env) {
      if (name == "QUORVEN_COM1") value += ",ssh=127.0.0.1:" + sshPort;
    }
    screen = std::make_unique<PtyScreen>(options);
  }
  // OpenSSH's client as a caller: no configuration of the test's user, no host key
  // kept, a terminal asked for.
  LaunchOptions SshCall() const {
    LaunchOptions o;
    o.argv = {"ssh",
              "-tt",
              "-F",
              "/dev/null",
              "-p",
              sshPort,
              "-o",
              "StrictHostKeyChecking=no",
              "-o",
              "UserKnownHostsFile=/dev/null",
              "-o",
              "LogLevel=ERROR",
              "-o",
              "BatchMode=yes",
              "caller@127.0.0.1"};
    o.answerQueries = true;
    return o;
  }
  std::string CallLog() const { return FileBytes(inst.home() / "LOGS" / "CALLS.LOG"); }

  Installation inst;
  LaunchOptions options;
  std::string sshPort;
  std::unique_ptr<PtyScreen> screen;
};

TEST(SshE2E, CallReachesTheMenuRunsTheBoardAndHangsUpWithH) {
  SshNode node;
  PtyScreen& local = *node.screen;
  ASSERT_TRUE(local.WaitForText("Modem Activity:", 10s)) << local.Dump();
  const auto key = node.inst.home() / "DATA" / "ssh_host_ed25519_key";
  struct stat info {};
  ASSERT_EQ(stat(key.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  {
    PtyScreen caller(node.SshCall());
    ASSERT_TRUE(caller.WaitForText("Welcome, caller.", 30s)) << caller.Dump() << local.Dump();
    auto sent = [&](std::string_view text) { return caller.CountInOutput(text) > 0; };
    caller.Type("1");
    ASSERT_TRUE(caller.WaitFor([&] { return sent("Welcome to Main Board!"); }, 15s))
        << caller.Dump();
    caller.Type("hello board\r");
    ASSERT_TRUE(caller.WaitFor([&] { return sent("You typed: hello board"); }, 10s))
        << caller.Dump();
    ASSERT_TRUE(caller.WaitFor([&] { return caller.CountInOutput("Welcome, caller.") >= 2; }, 20s))
        << caller.Dump();
    caller.Type("H");
    ASSERT_TRUE(caller.WaitForText("Thank you for calling!", 15s)) << caller.Dump();
    // The node hangs up: the channel ends and the client with it.
    EXPECT_TRUE(caller.WaitExit(15s).has_value()) << caller.Dump();
  }
  ASSERT_TRUE(local.WaitForText("Main Board: 1", 15s)) << local.Dump();
  EXPECT_NE(node.CallLog().find(" from 127.0.0.1:"), std::string::npos) << node.CallLog();
  EXPECT_NE(node.CallLog().find("choices board 1 duration"), std::string::npos) << node.CallLog();
  EXPECT_NE(node.CallLog().find("ended H"), std::string::npos) << node.CallLog();
}

// The caller's network going away (the client killed, its terminal gone) is carrier loss,
// and the host key is the one made at the first start.
TEST(SshE2E, DroppedConnectionIsCarrierLoss) {
  SshNode node;
  PtyScreen& local = *node.screen;
  ASSERT_TRUE(local.WaitForText("Modem Activity:", 10s)) << local.Dump();
  {
    PtyScreen caller(node.SshCall());
    ASSERT_TRUE(caller.WaitForText("Welcome, caller.", 30s)) << caller.Dump() << local.Dump();
    caller.HangUp();
    EXPECT_TRUE(caller.WaitExit(10s).has_value());
  }
  ASSERT_TRUE(local.WaitFor(
      [&] { return node.CallLog().find("hung up by caller") != std::string::npos; }, 20s))
      << node.CallLog() << local.Dump();
  PtyScreen next(node.SshCall());
  ASSERT_TRUE(next.WaitForText("Welcome, caller.", 30s)) << next.Dump() << local.Dump();
  next.Type("H");
  EXPECT_TRUE(next.WaitExit(15s).has_value()) << next.Dump();
}

TEST(SshE2E, SecondCallerWhileTheLineIsBusyGetsTheBusyMessage) {
  SshNode node;
  PtyScreen& local = *node.screen;
  ASSERT_TRUE(local.WaitForText("Modem Activity:", 10s)) << local.Dump();
  PtyScreen first(node.SshCall());
  ASSERT_TRUE(first.WaitForText("Welcome, caller.", 30s)) << first.Dump() << local.Dump();
  {
    PtyScreen second(node.SshCall());
    ASSERT_TRUE(second.WaitForText("BUSY", 15s)) << second.Dump();
    EXPECT_TRUE(second.WaitExit(10s).has_value()) << second.Dump();
  }
  first.Type("H");
  EXPECT_TRUE(first.WaitExit(15s).has_value()) << first.Dump();
}

// OpenSSH's client asked for no shell (-N) holds no line: the next caller reaches the
// menu while it stays connected.
TEST(SshE2E, ClientWithoutAShellDoesNotHoldTheLine) {
  SshNode node;
  PtyScreen& local = *node.screen;
  ASSERT_TRUE(local.WaitForText("Modem Activity:", 10s)) << local.Dump();
  LaunchOptions idle = node.SshCall();
  idle.argv.insert(idle.argv.begin() + 1, "-N");
  PtyScreen noShell(idle);
  PtyScreen caller(node.SshCall());
  ASSERT_TRUE(caller.WaitForText("Welcome, caller.", 30s)) << caller.Dump() << local.Dump();
  EXPECT_FALSE(noShell.WaitExit(100ms).has_value()) << noShell.Dump();
  caller.Type("H");
  EXPECT_TRUE(caller.WaitExit(15s).has_value()) << caller.Dump();
}

// A program whose SSH module is missing does not start half-way: the node ends with the
// run-time failure's exit code and names the module on standard error.
TEST(SshE2E, MissingModuleEndsTheNodeWithItsReason) {
  Installation inst;
  LaunchOptions options = inst.Launch();
  const auto program = inst.home().parent_path() / "quorven";
  std::filesystem::copy_file(options.argv[0], program);
  options.argv[0] = program.string();
  options.env.push_back({"QUORVEN_CONSOLE", "headless"});
  for (auto& [name, value] : options.env) {
    if (name == "QUORVEN_COM1")
      value += ",ssh=127.0.0.1:" + std::to_string(Installation::FreePort());
  }
  HeadlessProcess node(options);
  EXPECT_EQ(node.WaitExit(20s), 75) << node.error();
  EXPECT_NE(node.error().find("quorven_ssh.so"), std::string::npos) << node.error();
}

}  // namespace
}  // namespace quorven::e2e
