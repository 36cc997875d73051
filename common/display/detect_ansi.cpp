// The cursor-position query that tells an ANSI caller from a plain one.
#include "common/display/detect_ansi.h"

#include <string>

namespace quorven::common {

namespace {
constexpr double kReplyWait = 2.0;
}  // namespace

bool DetectAnsi(Terminal& terminal) {
  terminal.SendToLine("\x1b[6n", false);
  terminal.Wait(kReplyWait);
  const std::string reply = terminal.ReadLineInput();
  // A caller who hung up meanwhile answered nothing: what waits then is the modem's, which
  // back in command mode echoes the query itself, ESC [ and all.
  const bool ansi = terminal.Online() && reply.size() >= 2 && reply[0] == '\x1b' && reply[1] == '[';
  terminal.ansiCaller = ansi;
  return ansi;
}

}  // namespace quorven::common
