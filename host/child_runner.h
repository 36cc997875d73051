// Runs child programs for real: fork and exec of the argument vector (no shell command
// text is built), with the front end's environment plus the request's variables, and
// either the caller's line terminal or the local terminal as its standard streams.
#pragma once

#include "host/child.h"

namespace quorven::host {

class RealChildRunner : public ChildRunner {
 public:
  // Waits for the child and returns its exit status; a child ended by a signal gives
  // 128 + the signal number; -1 when it could not be started (no such program, the
  // terminal or working directory cannot be used). The console is not touched here.
  int Run(const ChildRequest& request) override;
};

}  // namespace quorven::host
