// Child programs (batch files, the shell, the editor), run while the front end waits.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quorven::host {

struct ChildRequest {
  // argv[0] is the program; every argument is a separate word, never a command text.
  std::vector<std::string> argv;
  // Added to (or replacing in) the front end's own environment.
  std::vector<std::pair<std::string, std::string>> env;
  // The line's terminal device (Line::BeginChildSession) for a caller online; empty
  // for a child that gets the local terminal.
  std::string terminalPath;
  std::string workingDirectory;
  // When set, the child's standard error is appended to this file (created when absent,
  // never through a link), after errorLogHeader; when it cannot be opened the child
  // keeps the front end's own standard error. Either way it never reaches the caller.
  std::string errorLog;
  std::string errorLogHeader;
  // Told, in one line for the sysop, why the child could not be started, or that it had
  // to be ended because it went on after its terminal hung up. A child that runs and
  // ends by itself tells nothing. Called on the thread that runs the child.
  std::function<void(const std::string&)> tell;
};

class ChildRunner {
 public:
  virtual ~ChildRunner() = default;
  // Runs the child and waits until it ends; returns its exit status (-1 when it could
  // not be started).
  virtual int Run(const ChildRequest& request) = 0;
};

// Records every request, for tests; an optional action runs in place of the child.
class RecordingChildRunner : public ChildRunner {
 public:
  int Run(const ChildRequest& request) override {
    requests.push_back(request);
    requests.back().tell = nullptr;  // it refers to the caller's run, which ends here
    if (onRun) return onRun(request);
    return 0;
  }
  std::vector<ChildRequest> requests;
  std::function<int(const ChildRequest&)> onRun;
};

}  // namespace quorven::host
