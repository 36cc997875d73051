// The real quorven-setup in a pseudo-terminal in an empty directory, answered as a new
// sysop would; then the real quorven started there shows the answers on its status
// screen.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "e2e/installation.h"

namespace quorven::e2e {
namespace {

// Runs the setup program through a pseudo-terminal, answers its questions, and checks both the
// files it leaves and how the node started from them behaves. Each test owns one installation,
// whose home directory is the only link between setup and node: what setup writes there, the node
// reads. The other two tests take the paths where setup asks nothing, and there the home directory
// must stay empty.
LaunchOptions SetupLaunch(const Installation& inst) {
  LaunchOptions o = inst.Launch();
  o.argv = {QUORVEN_SETUP_BINARY};
  o.env.push_back({"QUORVEN_TIME_SCALE", "20"});
  return o;
}

// Binary mode keeps the CR LF pairs that the tests compare. A file that can't be opened gives an
// empty string, so a missing configuration shows up as a failed comparison.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct Answer {
  const char* prompt;
  const char* typed;
};

TEST(SetupE2E, NewNodeFromAnEmptyDirectoryRunsWithTheAnswers) {
  Installation inst(false);
  {
    PtyScreen t(SetupLaunch(inst));
    ASSERT_TRUE(t.WaitForText("Setup Utility Ver 2.1", 10s)) << t.Dump();
    // In the order setup asks. An empty answer sends Enter alone and takes the default: the
    // configuration checked below then holds 38400, 4 and 120 for baud rate, IRQ and timeout.
    const Answer answers[] = {
        {"Please enter your name:", "Sam Sysop"},
        {"Please enter your PRIMARY BBS's name:", "Harbour Light"},
        {"Please enter your modems COM Port:", "1"},
        {"Please enter your modems MAX baud rate:", ""},
        {"Please enter your modems IRQ or press return", ""},
        {"How long until screen saver takes over?", "5"},
        {"How long until user times out?  (In seconds)", ""},
        {"Select a password:", "harbour"},
        {"Confirm password:", "harbour"},
        {"What is your Secondary BBS's name?:", "Lighthouse Games"},
        {"What is your modem's INIT string?:", ""},
        {"What is your modem's ANSWER string?:", ""},
        {"What is your modem's HANGUP string?:", ""},
        {"What is your modem's OFFHOOK string?:", ""},
        {"What will the name of DOOR.BAT be show as? (ie. Modem Test)", "Modem Test"},
    };
    for (const auto& a : answers) {
      // Typing waits for the prompt, so an answer can't land in the wrong question; a missing
      // prompt ends the test here.
      ASSERT_TRUE(t.WaitForText(a.prompt, 10s)) << a.prompt << "\n" << t.Dump();
      t.Type(a.typed);
      t.Press(Key::kEnter);
    }
    ASSERT_TRUE(t.WaitForText("Quorven now may be run..", 20s)) << t.Dump();
    EXPECT_TRUE(t.Contains("SETUP is now complete.")) << t.Dump();
    t.Type(" ");
    const auto status = t.WaitExit(10s);
    ASSERT_TRUE(status) << t.Dump();
    EXPECT_EQ(status->code, 0);
  }
  for (const char* dir : {"DATA", "ANSI", "BAT", "LOGS"}) {
    EXPECT_TRUE(std::filesystem::is_directory(inst.home() / dir)) << dir;
  }
  const std::string cfg = ReadFile(inst.home() / "QUORVEN.CFG");
  // Compares only what precedes the marker. Without a marker, find gives npos and the whole file
  // is compared, which fails.
  EXPECT_EQ(cfg.substr(0, cfg.find("$y$")),
            "Sam Sysop\r\nHarbour Light\r\n\r\n1\r\n38400\r\n4\r\n5\r\n120\r\n");
  EXPECT_NE(cfg.find("\r\nHarbour Light\r\nLighthouse Games\r\nATZ\r\nATA\r\nATH0\r\nATH1\r\n"
                     "Modem Test\r\n"),
            std::string::npos)
      << cfg;

  PtyScreen node(inst.Launch());
  ASSERT_TRUE(node.WaitForText("Modem Activity:", 10s)) << node.Dump();
  EXPECT_TRUE(node.WaitForText("Harbour Light: 0", 5s)) << node.Dump();
  EXPECT_TRUE(node.Contains("Lighthouse Games: 0")) << node.Dump();
  EXPECT_TRUE(node.Contains("Screensaver: 5 Mins.")) << node.Dump();
  node.Type("Q");
  const auto status = node.WaitExit(10s);
  ASSERT_TRUE(status) << node.Dump();
  EXPECT_EQ(status->code, 255);
}

TEST(SetupE2E, UsageTextStaysOnTheTerminal) {
  Installation inst(false);
  LaunchOptions o = SetupLaunch(inst);
  o.argv.push_back("/?");
  PtyScreen t(o);
  const auto status = t.WaitExit(10s);
  ASSERT_TRUE(status) << t.Dump();
  EXPECT_EQ(status->code, 0);
  // The exit can be noticed before the last output is read, so the screen is checked once it is
  // quiet.
  t.WaitQuiet();
  EXPECT_TRUE(t.Contains("Useage: SETUP Filename")) << t.Dump();
  EXPECT_TRUE(std::filesystem::is_empty(inst.home()));
}

TEST(SetupE2E, WithoutATerminalNothingIsAskedOrCreated) {
  Installation inst(false);
  const std::string command =
      "cd '" + inst.home().string() + "' && '" QUORVEN_SETUP_BINARY "' </dev/null >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  // system returns a wait status, and WEXITSTATUS means something only after a normal exit.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 200);
  EXPECT_TRUE(std::filesystem::is_empty(inst.home()));
}

}  // namespace
}  // namespace quorven::e2e
