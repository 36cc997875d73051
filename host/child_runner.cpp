// fork/exec child runner; see child_runner.h.
#include "host/child_runner.h"

#include <dirent.h>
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
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <system_error>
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

// The step at which a child could not be started, as it reports it.
enum class StartStep : int { kTerminal = 1, kErrorStream, kDirectory, kProgram };

// What a child that could not be started sends back through the pipe.
struct StartFailure {
  StartStep step;
  int error;
};

// In the child after fork: only async-signal-safe calls. Reports the step and errno
// through the pipe and ends when something fails.
[[noreturn]] void Fail(int reportFd, StartStep step) {
  const StartFailure failure{step, errno};
  [[maybe_unused]] const ssize_t n = write(reportFd, &failure, sizeof failure);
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
  if (!request.terminalPath.empty() && AttachTerminal(request) != 0) {
    Fail(reportFd, StartStep::kTerminal);
  }
  if (request.terminalPath.empty() && errorLog < 0) ErrorsOnTheTerminal();
  if (errorLog >= 0) {
    if (dup2(errorLog, 2) < 0) Fail(reportFd, StartStep::kErrorStream);
    close(errorLog);
  }
  if (!request.workingDirectory.empty() && chdir(request.workingDirectory.c_str()) != 0) {
    Fail(reportFd, StartStep::kDirectory);
  }
  execvpe(argv[0], argv, envp);
  Fail(reportFd, StartStep::kProgram);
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

// Closes a descriptor (-1 for none) when it goes.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) close(fd);
  }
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

std::string ErrorText(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// The sysop's line on a child that could not be started.
std::string StartFailureText(const ChildRequest& request, const StartFailure& failure) {
  std::string text = "could not start " + request.argv[0] + ": ";
  switch (failure.step) {
    case StartStep::kTerminal:
      text += "its terminal " + request.terminalPath + ": ";
      break;
    case StartStep::kErrorStream:
      text += "its error log " + request.errorLog + ": ";
      break;
    case StartStep::kDirectory:
      text += "its working directory " + request.workingDirectory + ": ";
      break;
    case StartStep::kProgram:
      break;
  }
  return text + ErrorText(failure.error);
}

void Tell(const ChildRequest& request, const std::string& text) {
  if (request.tell) request.tell(text);
}

// The child's terminal as the front end's side watches it for a hang-up, opened before
// the child starts so that a hang-up in between is seen too; -1 without a terminal, or
// when it cannot be opened (the child then cannot open it either). Never the front
// end's controlling terminal; non-blocking, and only ever polled, never read.
int OpenHangUpWatch(const ChildRequest& request) {
  if (request.terminalPath.empty()) return -1;
  return open(request.terminalPath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

bool HungUp(int terminalFd) {
  pollfd p{terminalFd, 0, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

std::int64_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The steps of a wait without a process descriptor, and of a wait on the members of a
// process group whose leader has ended (they have none to wait on).
constexpr int kSleepStepMs = 100;
// How often the stop request is looked at while a child runs: a signal wakes the wait
// at once; this only covers one that came just before it began.
constexpr int kStopCheckMs = 500;

// Sleeps until the child ends, its terminal hangs up (terminalFd, -1 for none), a
// signal arrives or timeoutMs passes (-1: no limit). The terminal wakes it only with a
// hang-up, never with the caller's keys. Without a process descriptor it wakes every
// step to look at the child.
void WaitForChange(int pidFd, int terminalFd, int timeoutMs) {
  if (pidFd < 0 && (timeoutMs < 0 || timeoutMs > kSleepStepMs)) timeoutMs = kSleepStepMs;
  pollfd p[2];
  nfds_t n = 0;
  if (pidFd >= 0) p[n++] = {pidFd, POLLIN, 0};
  if (terminalFd >= 0) p[n++] = {terminalFd, 0, 0};
  if (n > 0) {
    poll(p, n, timeoutMs);
    return;
  }
  const timespec pause{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
  nanosleep(&pause, nullptr);
}

// Whether a process of the group is still running: one that has ended but is not
// reaped yet (an orphan waits for whoever adopted it) does not count.
bool GroupRuns(pid_t group) {
  if (kill(-group, 0) != 0) return false;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return true;
  bool runs = false;
  while (const dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
    std::string stat;
    std::getline(in, stat);
    // "pid (name) state ppid pgrp ...": the name may hold anything but the last ')'.
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    int pgrp = 0;
    if (std::sscanf(stat.c_str() + end + 1, " %c %d %d", &state, &parent, &pgrp) == 3 &&
        pgrp == group && state != 'Z' && state != 'X') {
      runs = true;
      break;
    }
  }
  closedir(proc);
  return runs;
}

// One signal of an ending, sent afterMs after the one before it.
struct EndStep {
  int afterMs;
  int signal;
};

// Ending a child that was hung up or that the node must stop for: SIGHUP and SIGCONT at
// once, then the steps' signals for as long as it is still there. A child that leads a
// process group (one on a terminal) is signalled with its whole group, and the ending
// goes on while a member of the group is left after the leader ended, so that a
// program the batch file started does not outlive it by ignoring the hang-up.
class Ending {
 public:
  explicit Ending(pid_t pid) : target_(getpgid(pid) == pid ? -pid : pid) {}

  bool Started() const { return why_ != nullptr; }
  void Start(const char* why, std::vector<EndStep> steps) {
    why_ = why;
    steps_ = std::move(steps);
    Send(SIGHUP);
    Send(SIGCONT);
    if (!steps_.empty()) dueMs_ = MonotonicMs() + steps_[0].afterMs;
  }
  // Sends the next signal when its time has come.
  void Advance() {
    if (!Started() || next_ >= steps_.size() || MonotonicMs() < dueMs_) return;
    last_ = steps_[next_].signal;
    Send(last_);
    if (++next_ < steps_.size()) dueMs_ = MonotonicMs() + steps_[next_].afterMs;
  }
  // Milliseconds until the next signal; -1 when none is left to send.
  int UntilNextMs() const {
    if (!Started() || next_ >= steps_.size()) return -1;
    return static_cast<int>(std::max<std::int64_t>(0, dueMs_ - MonotonicMs()));
  }
  // Whether the wait is over once the leader has ended: nothing was started, the group
  // is empty, or it has had its last signal (a member not reaped yet is not waited for).
  bool Over() const {
    return !Started() || next_ >= steps_.size() || target_ > 0 || !GroupRuns(-target_);
  }
  // The sysop's line when it took more than the hang-up; empty otherwise.
  std::string Text(const std::string& program) const {
    if (last_ == 0) return {};
    return (target_ < 0 ? "the process group of " + program : program) + " went on after " + why_ +
           ": ended with " + (last_ == SIGTERM ? "SIGTERM" : "SIGKILL");
  }

 private:
  void Send(int sig) const { kill(target_, sig); }

  pid_t target_;
  const char* why_ = nullptr;
  std::vector<EndStep> steps_;
  std::size_t next_ = 0;
  int last_ = 0;  // the last signal of the steps sent
  std::int64_t dueMs_ = 0;
};

}  // namespace

int RealChildRunner::WaitFor(int pid, int terminalFd, const ChildRequest& request) const {
  if (!stopAsked_ && terminalFd < 0) {
    while (true) {
      int status = 0;
      if (waitpid(pid, &status, 0) >= 0) return StatusCode(status);
      if (errno != EINTR) return -1;
    }
  }
  const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  const FdCloser closer{pidFd};
  Ending ending(pid);
  std::optional<int> status;
  while (true) {
    if (!status) status = Reap(pid);
    if (status && ending.Over()) break;
    if (!ending.Started()) {
      if (terminalFd >= 0 && HungUp(terminalFd)) {
        ending.Start("its terminal hung up",
                     {{times_.hangUpGraceMs, SIGTERM}, {times_.termGraceMs, SIGKILL}});
      } else if (stopAsked_ && stopAsked_()) {
        ending.Start("the node was asked to stop", {{times_.stopGraceMs, SIGKILL}});
      }
    }
    ending.Advance();
    if (status) {
      // The leader has ended; its group is looked at in steps.
      WaitForChange(-1, -1, kSleepStepMs);
    } else if (ending.Started()) {
      WaitForChange(pidFd, -1, ending.UntilNextMs());
    } else {
      WaitForChange(pidFd, terminalFd, stopAsked_ ? kStopCheckMs : -1);
    }
  }
  const std::string text = ending.Text(request.argv[0]);
  if (!text.empty()) Tell(request, text);
  return *status;
}

int RealChildRunner::Run(const ChildRequest& request) {
  if (request.argv.empty() || request.argv[0].empty()) {
    Tell(request, "could not start a child: no program named");
    return -1;
  }
  std::vector<std::string> args = request.argv;
  std::vector<std::string> env = ChildEnvironment(request);
  const std::vector<char*> argv = Pointers(args);
  const std::vector<char*> envp = Pointers(env);

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    Tell(request, StartFailureText(request, {StartStep::kProgram, errno}));
    return -1;
  }
  const int terminalFd = OpenHangUpWatch(request);
  const FdCloser closer{terminalFd};
  const IgnoreTerminalSignals ignoring;
  const pid_t pid = fork();
  if (pid < 0) {
    const int error = errno;
    close(report[0]);
    close(report[1]);
    Tell(request, StartFailureText(request, {StartStep::kProgram, error}));
    return -1;
  }
  if (pid == 0) {
    close(report[0]);
    StartChild(request, argv.data(), envp.data(), report[1]);
  }
  close(report[1]);
  StartFailure failure{};
  ssize_t n;
  do {
    n = read(report[0], &failure, sizeof failure);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  const int status = WaitFor(pid, n > 0 ? -1 : terminalFd, request);
  if (n <= 0) return status;
  Tell(request, StartFailureText(request, failure));
  return -1;
}

}  // namespace quorven::host
