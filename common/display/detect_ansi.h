// Finds out whether the caller's terminal understands ANSI by asking for its cursor
// position.
#pragma once

#include "common/terminal.h"

namespace quorven::common {

// Sends ESC [6n, waits 2 s, reads everything waiting; true when it begins with ESC [.
bool DetectAnsi(Terminal& terminal);

}  // namespace quorven::common
