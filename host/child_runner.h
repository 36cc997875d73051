// Runs child programs for real: fork and exec of the argument vector (no shell command
// text is built), with the front end's environment plus the request's variables, and
// either the caller's line terminal or the local terminal as its standard streams.
#pragma once

#include <functional>
#include <utility>

#include "host/child.h"

namespace quorven::host {

class RealChildRunner : public ChildRunner {
 public:
  RealChildRunner() = default;
  // stopAsked is watched while a child runs: once it holds, the child (its process
  // group when it leads one) gets SIGHUP, and SIGKILL when it is still there after
  // kStopGraceMs, so a node asked to stop never waits on a child that will not end.
  explicit RealChildRunner(std::function<bool()> stopAsked) : stopAsked_(std::move(stopAsked)) {}
  static constexpr int kStopGraceMs = 2000;

  // Waits for the child and returns its exit status; a child ended by a signal gives
  // 128 + the signal number; -1 when it could not be started (no such program, the
  // terminal or working directory cannot be used). The console is not touched here.
  int Run(const ChildRequest& request) override;

 private:
  int WaitFor(int pid) const;
  std::function<bool()> stopAsked_;
};

}  // namespace quorven::host
