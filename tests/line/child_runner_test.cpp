// The real child runner: argument words, environment, exit status, start failures,
// working directory and the terminal a child gets as its controlling terminal.
#include "host/child_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace quorven::host {
namespace {

namespace fs = std::filesystem;

ChildRequest Request(std::vector<std::string> argv, std::string terminal = "",
                     std::string directory = "") {
  ChildRequest r;
  r.argv = std::move(argv);
  r.terminalPath = std::move(terminal);
  r.workingDirectory = std::move(directory);
  return r;
}

class ChildRunnerTest : public ::testing::Test {
 protected:
  ChildRunnerTest() {
    char pattern[] = "/tmp/quorven-child-XXXXXX";
    dir = mkdtemp(pattern);
  }
  ~ChildRunnerTest() override { fs::remove_all(dir); }
  std::string Slurp(const std::string& name) {
    std::ifstream in(dir / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int Shell(const std::string& script, ChildRequest request = {}) {
    request.argv = {"/bin/sh", "-c", script};
    if (request.workingDirectory.empty()) request.workingDirectory = dir;
    return runner.Run(request);
  }

  fs::path dir;
  RealChildRunner runner;
};

TEST_F(ChildRunnerTest, ExitStatusIsReturned) {
  EXPECT_EQ(Shell("exit 0"), 0);
  EXPECT_EQ(Shell("exit 7"), 7);
  EXPECT_EQ(Shell("kill -TERM $$"), 128 + SIGTERM);
}

TEST_F(ChildRunnerTest, ArgumentsStaySeparateWords) {
  ChildRequest r;
  r.argv = {"/bin/sh", "-c", "printf '%s|' \"$@\" > out", "sh", "a b", "$(touch hacked)", ";ls"};
  r.workingDirectory = dir;
  EXPECT_EQ(runner.Run(r), 0);
  EXPECT_EQ(Slurp("out"), "a b|$(touch hacked)|;ls|");
  EXPECT_FALSE(fs::exists(dir / "hacked"));
}

TEST_F(ChildRunnerTest, EnvironmentIsOwnPlusRequest) {
  setenv("QUORVEN_TEST_OWN", "own", 1);
  setenv("QUORVEN_TEST_REPLACED", "old", 1);
  ChildRequest r;
  r.env = {{"QUORVEN_NODE", "2"}, {"QUORVEN_TEST_REPLACED", "new"}};
  EXPECT_EQ(Shell("echo \"$QUORVEN_TEST_OWN $QUORVEN_NODE $QUORVEN_TEST_REPLACED\" > out", r), 0);
  EXPECT_EQ(Slurp("out"), "own 2 new\n");
  unsetenv("QUORVEN_TEST_OWN");
  unsetenv("QUORVEN_TEST_REPLACED");
}

TEST_F(ChildRunnerTest, InterruptKeysReachOnlyTheChild) {
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);
  // The child signals us the way its terminal's interrupt key would.
  EXPECT_EQ(Shell("kill -INT $PPID; kill -QUIT $PPID; exit 0"), 0);
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  EXPECT_EQ(Shell("kill -INT $$"), 128 + SIGINT) << "the child itself keeps the default action";
}

TEST_F(ChildRunnerTest, SearchesThePathForABareName) {
  ChildRequest r;
  r.argv = {"sh", "-c", "exit 4"};
  EXPECT_EQ(runner.Run(r), 4);
}

TEST_F(ChildRunnerTest, CannotStart) {
  struct Case {
    const char* what;
    ChildRequest request;
  };
  const Case cases[] = {
      {"no program", Request({"/nonexistent/program"})},
      {"empty argv", Request({})},
      {"missing working directory", Request({"/bin/true"}, "", "/nonexistent/dir")},
      {"missing terminal", Request({"/bin/true"}, "/dev/pts/nonexistent")},
  };
  for (const Case& c : cases) EXPECT_EQ(runner.Run(c.request), -1) << c.what;
}

TEST_F(ChildRunnerTest, TerminalBecomesStandardStreamsAndControllingTerminal) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  ChildRequest r;
  r.terminalPath = slave;
  // /dev/tty opens only for a process with a controlling terminal.
  EXPECT_EQ(Shell("tty > out; exec 3</dev/tty && echo controlling >> out; echo to-terminal", r), 0);
  EXPECT_EQ(Slurp("out"), slave + "\ncontrolling\n");
  char buffer[256] = {};
  const ssize_t n = read(master, buffer, sizeof buffer - 1);
  EXPECT_GT(n, 0);
  EXPECT_NE(std::string(buffer).find("to-terminal"), std::string::npos);
  close(master);
}

// A child on a caller's terminal writes its errors to the log, after the header, and
// never to the terminal; a log that is a link is not followed.
TEST_F(ChildRunnerTest, ErrorOutputGoesToTheLogNotTheTerminal) {
  struct Case {
    const char* what;
    bool linked;
  } cases[] = {{"log file", false}, {"log is a link", true}};
  for (const Case& c : cases) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    fs::remove(dir / "CHILD.LOG");
    fs::remove(dir / "elsewhere");
    if (c.linked) fs::create_symlink(dir / "elsewhere", dir / "CHILD.LOG");
    ChildRequest r = Request({}, ptsname(master));
    r.errorLog = (dir / "CHILD.LOG").string();
    r.errorLogHeader = "header\r\n";
    EXPECT_EQ(Shell("echo to-caller; echo oops >&2; cat /nonexistent/BBS1.BAT; echo end", r), 0)
        << c.what;
    std::string shown;
    char buffer[256];
    while (shown.find("end") == std::string::npos) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      shown.append(buffer, static_cast<size_t>(n));
    }
    close(master);
    EXPECT_NE(shown.find("to-caller"), std::string::npos) << c.what;
    EXPECT_EQ(shown.find("oops"), std::string::npos) << c.what << shown;
    EXPECT_EQ(shown.find("BBS1.BAT"), std::string::npos) << c.what << shown;
    if (c.linked) {
      EXPECT_FALSE(fs::exists(dir / "elsewhere")) << "the link was followed";
    } else {
      const std::string log = Slurp("CHILD.LOG");
      EXPECT_EQ(log.rfind("header\r\noops\n", 0), 0u) << log;
      EXPECT_NE(log.find("/nonexistent/BBS1.BAT"), std::string::npos) << log;
    }
  }
}

TEST_F(ChildRunnerTest, LogIsAppendedToAcrossRuns) {
  ChildRequest r;
  r.errorLog = (dir / "CHILD.LOG").string();
  r.errorLogHeader = "run\r\n";
  EXPECT_EQ(Shell("echo one >&2", r), 0);
  EXPECT_EQ(Shell("echo two >&2", r), 0);
  EXPECT_EQ(Slurp("CHILD.LOG"), "run\r\none\nrun\r\ntwo\n");
}

}  // namespace
}  // namespace quorven::host

namespace quorven::host {
namespace {

// A node asked to stop hangs up the child it waits on: the child ends by SIGHUP, and
// one that is asked only after it began is woken as well.
TEST(ChildRunnerStop, ChildIsHungUpWhenTheNodeIsAskedToStop) {
  struct Case {
    const char* name;
    int askAfterChecks;  // the stop is asked at this look, 1 being before the first wait
  } cases[] = {{"asked before", 1}, {"asked while it runs", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int looks = 0;
    RealChildRunner runner([&looks, &c] { return ++looks >= c.askAfterChecks; });
    ChildRequest r;
    r.argv = {"/bin/sh", "-c", "exec sleep 30"};
    EXPECT_EQ(runner.Run(r), 128 + SIGHUP);
  }
}

TEST(ChildRunnerStop, ChildRunsToItsEndWhileNoStopIsAsked) {
  RealChildRunner runner([] { return false; });
  ChildRequest r;
  r.argv = {"/bin/sh", "-c", "exit 3"};
  EXPECT_EQ(runner.Run(r), 3);
}

}  // namespace
}  // namespace quorven::host
