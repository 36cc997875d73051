/*
 * Runs a child through the node's runner, passing its messages, prefixed with the run's name, to
 * Tell and any error log.
 */
#include "frontend/swap/child_program.h"

#include <string>

#include "frontend/node.h"
#include "frontend/texts.h"
#include "host/error.h"
#include "host/files/whole_file.h"

namespace quorven::frontend {

int RunChildProgram(Node& node, host::ChildRequest request, std::string_view what) {
  auto& dev = node.dev;
  const std::string number = node.st.startup.nodeNumber;
  const std::string log = request.errorLog;
  bool told = false;
  // Captures locals by reference, so it must not be called after this function returns.
  request.tell = [&](const std::string& text) {
    told = true;
    const std::string line = std::string(what) + ": " + text;
    Tell(dev, number, line);
    if (log.empty()) return;
    try {
      host::AppendToLog(dev.files, log, "quorven: node " + number + ": " + line + texts::kCrLf);
    } catch (const host::HostError& e) {
      // Uses Tell directly, since request.tell would try the failing log again.
      Tell(dev, number, "the child log cannot be written: " + std::string(e.what()));
    }
  };
  const int status = dev.children.Run(request);
  // Speaks only when the runner gave no message of its own.
  if (status < 0 && !told) {
    request.tell("could not start " + (request.argv.empty() ? "a child" : request.argv[0]));
  }
  return status;
}

}  // namespace quorven::frontend
