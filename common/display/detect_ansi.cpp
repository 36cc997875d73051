#include "common/display/detect_ansi.h"

namespace quorven::common {

bool DetectAnsi(Terminal& terminal) {
  terminal.SendToLine("\x1b[6n", false);
  terminal.Wait(2.0);
  const std::string reply = terminal.ReadLineInput();
  return reply.size() >= 2 && reply[0] == '\x1b' && reply[1] == '[';
}

}  // namespace quorven::common
