// Runs child programs for real: fork and exec of the argument vector (no shell command
// text is built), with the front end's environment plus the request's variables, and
// either the caller's line terminal or the local terminal as its standard streams.
#pragma once

#include <functional>
#include <utility>

#include "host/child.h"

namespace quorven::host {

// How long a child is given to end, in real milliseconds, once it has had SIGHUP (with
// SIGCONT). When its terminal hung up: SIGTERM after hangUpGraceMs, SIGKILL after a
// further termGraceMs. When the node was asked to stop: SIGKILL after stopGraceMs. Each
// goes to its process group when it leads one (and to what is left of the group after
// the child itself ended).
struct ChildEndTimes {
  static constexpr int kHangUpGraceMs = 3000;
  static constexpr int kTermGraceMs = 2000;
  static constexpr int kStopGraceMs = 2000;
  int hangUpGraceMs = kHangUpGraceMs;
  int termGraceMs = kTermGraceMs;
  int stopGraceMs = kStopGraceMs;
};

class RealChildRunner : public ChildRunner {
 public:
  RealChildRunner() = default;
  // stopAsked is watched while a child runs: once it holds, the child is ended as
  // ChildEndTimes says, so a node asked to stop never waits on a child that will not end.
  explicit RealChildRunner(std::function<bool()> stopAsked, ChildEndTimes times = {})
      : stopAsked_(std::move(stopAsked)), times_(times) {}

  // Waits for the child and returns its exit status; a child ended by a signal gives
  // 128 + the signal number; -1 when it could not be started (no such program, the
  // terminal or working directory cannot be used), which the request's tell is told
  // with the reason. A child on a terminal that hangs up (the caller's carrier lost) is
  // ended as ChildEndTimes says, with its process group: one that ignores the hang-up
  // does not keep the node from its calls. The console is not touched here.
  int Run(const ChildRequest& request) override;

 private:
  int WaitFor(int pid, int terminalFd, const ChildRequest& request) const;
  std::function<bool()> stopAsked_;
  ChildEndTimes times_;
};

}  // namespace quorven::host
