// fork/exec child runner; see child_runner.h.
#include "host/child_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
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

int AttachTerminal(const char* path) {
  if (setsid() < 0) return -1;
  const int fd = open(path, O_RDWR);
  if (fd < 0) return -1;
  if (ioctl(fd, TIOCSCTTY, 0) != 0) return -1;
  for (int target = 0; target <= 2; ++target) {
    if (dup2(fd, target) < 0) return -1;
  }
  if (fd > 2) close(fd);
  return 0;
}

[[noreturn]] void StartChild(const ChildRequest& request, char* const* argv, char* const* envp,
                             int reportFd) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU}) {
    signal(sig, SIG_DFL);
  }
  if (!request.terminalPath.empty() && AttachTerminal(request.terminalPath.c_str()) != 0) {
    Fail(reportFd);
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

int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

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
