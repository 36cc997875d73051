// A program without a terminal; see headless_process.h.
#include "e2e/support/headless_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <stdexcept>
#include <vector>

// Runs a program with standard input on /dev/null and its two output streams on separate pipes,
// and collects what it writes. The constructor prepares the environment, forks and execs; after
// that the waits go through Pump, which drains both pipes and then tries to reap the child.
// exitCode_ marks the child as reaped: while it is empty pid_ may be signalled, afterwards the
// number could belong to another process.
extern char** environ;

namespace quorven::e2e {

namespace {

std::vector<std::string> EnvironmentFor(const LaunchOptions& o) {
  std::map<std::string, std::string> vars;
  for (char** e = o.inheritEnv ? environ : nullptr; e != nullptr && *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::size_t eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // Removal comes before o.env is applied, so a name in both lists ends up set to the value from
  // o.env.
  for (const auto& name : o.unsetEnv) vars.erase(name);
  for (const auto& [name, value] : o.env) vars[name] = value;
  std::vector<std::string> out;
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

// The pointers borrow the strings' own buffers, so texts must outlive the result unchanged. The
// closing null ends the list for execvpe.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

HeadlessProcess::HeadlessProcess(const LaunchOptions& options) {
  std::vector<std::string> args = options.argv;
  std::vector<std::string> env = EnvironmentFor(options);
  const auto argv = Pointers(args);
  const auto envp = Pointers(env);
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    setpgid(0, 0);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0)
      _exit(126);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // Parent and child both set the group, so it exists whichever runs first and the destructor's
  // kill(-pid_) finds it.
  setpgid(pid_, pid_);
  close(out[1]);
  close(err[1]);
  outFd_ = out[0];
  errFd_ = err[0];
  // Without this, Pump's read loop would block as soon as a pipe is empty.
  fcntl(outFd_, F_SETFL, O_NONBLOCK);
  fcntl(errFd_, F_SETFL, O_NONBLOCK);
}

HeadlessProcess::~HeadlessProcess() {
  if (!exitCode_) {
    kill(-pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  close(outFd_);
  close(errFd_);
}

void HeadlessProcess::Signal(int sig) const {
  if (!exitCode_) kill(pid_, sig);
}

void HeadlessProcess::Pump(int waitMs) {
  pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
  poll(fds, 2, waitMs);
  char buf[4096];
  for (auto [fd, text] : {std::pair{outFd_, &out_}, std::pair{errFd_, &err_}}) {
    ssize_t n = 0;
    while ((n = read(fd, buf, sizeof buf)) > 0) text->append(buf, static_cast<std::size_t>(n));
  }
  if (exitCode_) return;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    // An exit with 3 gives 3; an end by SIGKILL, signal 9, gives 128 + 9 = 137.
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
}

std::optional<int> HeadlessProcess::WaitExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!exitCode_ && std::chrono::steady_clock::now() < deadline) Pump(20);
  Pump(0);  // what was written just before the end
  return exitCode_;
}

bool HeadlessProcess::WaitForError(std::string_view text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (err_.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    Pump(20);
    // Once the program has been reaped, one last read picks up the rest and the wait ends early.
    if (exitCode_) {
      Pump(0);
      break;
    }
  }
  return err_.find(text) != std::string::npos;
}

}  // namespace quorven::e2e
