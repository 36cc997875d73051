// A program run as a service runs it: no terminal, standard input empty, standard
// output and standard error on pipes of their own, in a process group of its own. The
// test reads what it wrote to each and waits (bounded, in real time) for its end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "e2e/support/pty_screen.h"

namespace quorven::e2e {

class HeadlessProcess {
 public:
  // Starts options.argv with options' environment and working directory (rows, cols,
  // term and answerQueries do not apply).
  explicit HeadlessProcess(const LaunchOptions& options);
  // Kills the process group if the program still runs.
  ~HeadlessProcess();
  HeadlessProcess(const HeadlessProcess&) = delete;
  HeadlessProcess& operator=(const HeadlessProcess&) = delete;

  pid_t pid() const { return pid_; }
  void Signal(int sig) const;
  // The exit code (128 + the signal for one ended by a signal), or nullopt when the
  // program still runs after timeout.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout);
  // Reads until standard error holds text or the timeout passes.
  bool WaitForError(std::string_view text, std::chrono::milliseconds timeout);
  bool exited() const { return exitCode_.has_value(); }
  const std::string& error() const { return err_; }
  const std::string& output() const { return out_; }

 private:
  // Reads what is there (waiting up to waitMs for something) and reaps the program.
  void Pump(int waitMs);

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  std::string out_;
  std::string err_;
  std::optional<int> exitCode_;
};

}  // namespace quorven::e2e
