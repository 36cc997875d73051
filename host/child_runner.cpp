// fork/exec child runner; see child_runner.h.
#include "host/child_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace quorven::host {

namespace {

// The environment as "NAME=value" texts: our own, with the request's names replaced
// or added.
std::vector<std::string> ChildEnvironment(const ChildRequest& request) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::size_t eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : request.env) vars[name] = value;
  std::vector<std::string> out;
  out.reserve(vars.size());
  for (const auto& [name, value] : vars) out.push_back(std::string(name).append("=").append(value));
  return out;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// In the child after fork: only async-signal-safe calls. Reports errno through the
// pipe and ends when something fails.
[[noreturn]] void Fail(int reportFd) {
  const int err = errno;
  [[maybe_unused]] const ssize_t n = write(reportFd, &err, sizeof err);
  _exit(127);
}

// The log for the child's standard error, opened before the terminal takes the
// standard streams; -1 when there is none or it cannot be opened.
int OpenErrorLog(const ChildRequest& request) {
  if (request.errorLog.empty()) return -1;
  int fd =
      open(request.errorLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd >= 0 && fd <= 2) {
    // Kept clear of the standard streams that the terminal is about to take.
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    fd = moved;
  }
  if (fd >= 0 && !request.errorLogHeader.empty()) {
    [[maybe_unused]] const ssize_t n =
        write(fd, request.errorLogHeader.data(), request.errorLogHeader.size());
  }
  return fd;
}

// Makes the terminal the child's controlling terminal and its standard input and
// output; standard error too unless the request sends it elsewhere.
int AttachTerminal(const ChildRequest& request) {
  if (setsid() < 0) return -1;
  const int fd = open(request.terminalPath.c_str(), O_RDWR);
  if (fd < 0) return -1;
  if (ioctl(fd, TIOCSCTTY, 0) != 0) return -1;
  const int last = request.errorLog.empty() ? 2 : 1;
  for (int target = 0; target <= last; ++target) {
    if (dup2(fd, target) < 0) return -1;
  }
  if (fd > 2) close(fd);
  return 0;
}

// A child on the node's own terminal (none named for it) writes its errors there too,
// not wherever the node's standard error was sent (a sysop's 2>>file): a shell's
// prompt and a program's complaints are the sysop's to see. Safe after fork.
void ErrorsOnTheTerminal() {
  termios mode{};
  if (tcgetattr(STDOUT_FILENO, &mode) != 0) return;  // no terminal: a headless node's
  struct stat out {};
  struct stat err {};
  if (fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0 &&
      out.st_dev == err.st_dev && out.st_ino == err.st_ino) {
    return;
  }
  dup2(STDOUT_FILENO, STDERR_FILENO);
}

[[noreturn]] void StartChild(const ChildRequest& request, char* const* argv, char* const* envp,
                             int reportFd) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig :
       {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ, SIGTERM, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU}) {
    signal(sig, SIG_DFL);
  }
  const int errorLog = OpenErrorLog(request);
  if (!request.terminalPath.empty() && AttachTerminal(request) != 0) Fail(reportFd);
  if (request.terminalPath.empty() && errorLog < 0) ErrorsOnTheTerminal();
  if (errorLog >= 0) {
    if (dup2(errorLog, 2) < 0) Fail(reportFd);
    close(errorLog);
  }
  if (!request.workingDirectory.empty() && chdir(request.workingDirectory.c_str()) != 0) {
    Fail(reportFd);
  }
  execvpe(argv[0], argv, envp);
  Fail(reportFd);
}

// While a child has the local terminal, its interrupt and quit keys are for it alone:
// the front end ignores them until the child ends, as system() does.
class IgnoreTerminalSignals {
 public:
  IgnoreTerminalSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &savedInt_);
    sigaction(SIGQUIT, &ignore, &savedQuit_);
  }
  ~IgnoreTerminalSignals() {
    sigaction(SIGINT, &savedInt_, nullptr);
    sigaction(SIGQUIT, &savedQuit_, nullptr);
  }
  IgnoreTerminalSignals(const IgnoreTerminalSignals&) = delete;
  IgnoreTerminalSignals& operator=(const IgnoreTerminalSignals&) = delete;

 private:
  struct sigaction savedInt_ {};
  struct sigaction savedQuit_ {};
};

// The status as Run returns it.
int StatusCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// The child's status once it has ended; nullopt while it runs; -1 when it cannot be
// waited for.
std::optional<int> Reap(pid_t pid) {
  int status = 0;
  pid_t got = 0;
  do {
    got = waitpid(pid, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return std::nullopt;
  return got < 0 ? -1 : StatusCode(status);
}

// Sends a signal to the child's process group when it leads one (a child on the
// caller's line), else to the child alone.
void SignalChild(pid_t pid, int sig) {
  kill(getpgid(pid) == pid ? -pid : pid, sig);
}

// Sleeps until the child ends, a signal arrives or timeoutMs passes. Without a process
// descriptor it just sleeps, so the wait still ends.
void WaitForChange(int pidFd, int timeoutMs) {
  if (pidFd >= 0) {
    pollfd p{pidFd, POLLIN, 0};
    poll(&p, 1, timeoutMs);
    return;
  }
  const timespec pause{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
  nanosleep(&pause, nullptr);
}

// How often the stop request is looked at while a child runs: a signal wakes the wait
// at once; this only covers one that came just before it began.
constexpr int kStopCheckMs = 500;
// The steps of a wait without a process descriptor.
constexpr int kSleepStepMs = 100;

}  // namespace

int RealChildRunner::WaitFor(int pid) const {
  if (!stopAsked_) {
    while (true) {
      int status = 0;
      if (waitpid(pid, &status, 0) >= 0) return StatusCode(status);
      if (errno != EINTR) return -1;
    }
  }
  const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) close(fd);
    }
  } closer{pidFd};
  const int step = pidFd >= 0 ? kStopCheckMs : kSleepStepMs;
  bool asked = false;
  bool killed = false;
  int graceSpentMs = 0;
  while (true) {
    if (const auto status = Reap(pid)) return *status;
    if (!asked && stopAsked_ && stopAsked_()) {
      SignalChild(pid, SIGHUP);
      SignalChild(pid, SIGCONT);
      asked = true;
    } else if (asked && !killed && graceSpentMs >= kStopGraceMs) {
      SignalChild(pid, SIGKILL);
      killed = true;
    }
    const int wait = asked ? kSleepStepMs : step;
    WaitForChange(pidFd, wait);
    if (asked) graceSpentMs += wait;
  }
}

int RealChildRunner::Run(const ChildRequest& request) {
  if (request.argv.empty() || request.argv[0].empty()) return -1;
  std::vector<std::string> args = request.argv;
  std::vector<std::string> env = ChildEnvironment(request);
  const std::vector<char*> argv = Pointers(args);
  const std::vector<char*> envp = Pointers(env);

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  const IgnoreTerminalSignals ignoring;
  const pid_t pid = fork();
  if (pid < 0) {
    close(report[0]);
    close(report[1]);
    return -1;
  }
  if (pid == 0) {
    close(report[0]);
    StartChild(request, argv.data(), envp.data(), report[1]);
  }
  close(report[1]);
  int childErrno = 0;
  ssize_t n;
  do {
    n = read(report[0], &childErrno, sizeof childErrno);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  const int status = WaitFor(pid);
  return n > 0 ? -1 : status;
}

}  // namespace quorven::host
