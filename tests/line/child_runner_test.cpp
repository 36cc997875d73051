// The real child runner: argument words, environment, exit status, start failures,
// working directory and the terminal a child gets as its controlling terminal.
#include "host/child_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <utility>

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

// A child that cannot be started gives -1, and the request's tell hears why, once.
TEST_F(ChildRunnerTest, CannotStart) {
  struct Case {
    const char* what;
    ChildRequest request;
    std::string told;
  };
  const Case cases[] = {
      {"no program", Request({"/nonexistent/program"}),
       "could not start /nonexistent/program: No such file or directory"},
      {"a directory for the program", Request({dir.string()}),
       "could not start " + dir.string() + ": Permission denied"},
      {"empty argv", Request({}), "could not start a child: no program named"},
      {"missing working directory", Request({"/bin/true"}, "", "/nonexistent/dir"),
       "could not start /bin/true: its working directory /nonexistent/dir: No such file or "
       "directory"},
      {"missing terminal", Request({"/bin/true"}, "/dev/pts/nonexistent"),
       "could not start /bin/true: its terminal /dev/pts/nonexistent: No such file or "
       "directory"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> told;
    ChildRequest r = c.request;
    r.tell = [&told](const std::string& text) { told.push_back(text); };
    EXPECT_EQ(runner.Run(r), -1) << c.what;
    EXPECT_EQ(told, std::vector<std::string>{c.told}) << c.what;
  }
}

TEST_F(ChildRunnerTest, AChildThatRunsTellsNothing) {
  std::vector<std::string> told;
  ChildRequest r;
  r.tell = [&told](const std::string& text) { told.push_back(text); };
  EXPECT_EQ(Shell("exit 7", r), 7);
  EXPECT_TRUE(told.empty());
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

// One that ignores the hang-up is killed all the same, after the grace.
TEST(ChildRunnerStop, ChildIgnoringTheHangUpIsKilledWhenTheNodeIsAskedToStop) {
  char pattern[] = "/tmp/quorven-stop-XXXXXX";
  const std::filesystem::path dir = mkdtemp(pattern);
  // Asked once the child ignores the hang-up.
  RealChildRunner runner([&dir] { return std::filesystem::exists(dir / "ready"); },
                         ChildEndTimes{.stopGraceMs = 50});
  ChildRequest r;
  r.argv = {"/bin/sh", "-c", "trap '' HUP; : > ready; exec sleep 30"};
  r.workingDirectory = dir;
  std::string told;
  r.tell = [&told](const std::string& text) { told += text; };
  EXPECT_EQ(runner.Run(r), 128 + SIGKILL);
  EXPECT_EQ(told, "/bin/sh went on after the node was asked to stop: ended with SIGKILL");
  std::filesystem::remove_all(dir);
}

TEST(ChildRunnerStop, ChildRunsToItsEndWhileNoStopIsAsked) {
  RealChildRunner runner([] { return false; });
  ChildRequest r;
  r.argv = {"/bin/sh", "-c", "exit 3"};
  EXPECT_EQ(runner.Run(r), 3);
}

}  // namespace
}  // namespace quorven::host

namespace quorven::host {
namespace {

// A pseudo-terminal for a child, whose master side the test holds like a line device.
class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) slave = ptsname(master_);
  }
  ~Pty() { HangUp(); }
  // Reads what the child writes until text has come, or the time-out.
  bool Sees(const std::string& text) {
    std::string got;
    char buffer[256];
    while (got.find(text) == std::string::npos) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) return false;
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  // Closing the master hangs the terminal up, as a line does when the carrier is lost.
  void HangUp() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }
  std::string slave;

 private:
  int master_ = -1;
};

constexpr int kShortGraceMs = 50;

// Runs the request on the pty's terminal with short grace times, hangs the terminal up
// once the child has said "ready", and returns the child's status and what was told.
std::pair<int, std::string> RunAndHangUp(Pty& pty, ChildRequest r) {
  RealChildRunner runner({}, ChildEndTimes{kShortGraceMs, kShortGraceMs, kShortGraceMs});
  r.terminalPath = pty.slave;
  std::string told;
  r.tell = [&told](const std::string& text) { told += text; };
  auto child = std::async(std::launch::async, [&] { return runner.Run(r); });
  EXPECT_TRUE(pty.Sees("ready"));
  pty.HangUp();
  if (child.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the child was not ended after the hang-up";
  }
  return {child.get(), told};
}

// A child whose terminal hangs up while it runs is ended: by the hang-up when it heeds
// it, else by SIGTERM and then SIGKILL after the grace times; the sysop hears which it
// took.
TEST(ChildRunnerHangUp, ChildIsEndedAfterItsTerminalHangsUp) {
  struct Case {
    const char* name;
    const char* ignores;  // the signals the child ignores, as its trap names them
    int status;
    const char* told;
  } cases[] = {
      {"heeds the hang-up", "", 128 + SIGHUP, ""},
      {"ignores the hang-up", "HUP", 128 + SIGTERM,
       "the process group of /bin/sh went on after its terminal hung up: ended with SIGTERM"},
      {"ignores SIGTERM too", "HUP TERM", 128 + SIGKILL,
       "the process group of /bin/sh went on after its terminal hung up: ended with SIGKILL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    ChildRequest r;
    const std::string trap = *c.ignores != 0 ? std::string("trap '' ") + c.ignores + "; " : "";
    r.argv = {"/bin/sh", "-c", trap + "echo ready; exec sleep 100"};
    const auto [status, told] = RunAndHangUp(pty, r);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(told, c.told);
  }
}

// A program the batch file started, in the batch file's process group, that ignores
// the hang-up does not outlive the batch file: it is ended with the group.
TEST(ChildRunnerHangUp, TheProcessGroupIsEndedWithTheChild) {
  // Orphans of the child come to this process, so the test can see how they ended.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  char pattern[] = "/tmp/quorven-group-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  Pty pty;
  ChildRequest r;
  r.argv = {"/bin/sh", "-c",
            "sh -c \"trap '' HUP TERM; echo \\$\\$ > program; echo ready; exec sleep 100\" & "
            "wait"};
  r.workingDirectory = dir;
  const auto [batchStatus, told] = RunAndHangUp(pty, r);
  EXPECT_EQ(batchStatus, 128 + SIGHUP) << "the batch file itself heeds the hang-up";
  std::ifstream in(dir + "/program");
  pid_t program = 0;
  in >> program;
  ASSERT_GT(program, 0);
  int status = 0;
  ASSERT_EQ(waitpid(program, &status, 0), program);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << std::hex << status;
  EXPECT_EQ(told,
            "the process group of /bin/sh went on after its terminal hung up: ended with SIGKILL");
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quorven::host
