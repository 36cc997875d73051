// Finding out whether the caller's terminal understands ANSI: it is asked for its
// cursor position (ECMA-48 device status report, ESC [6n) and counts as ANSI when the
// answer waiting after 2 seconds begins with ESC [ (a cursor position report) and the
// caller is still there.
#pragma once

#include "common/terminal.h"

namespace quorven::common {

// Sends the query, waits 2 s (no handler runs meanwhile), reads everything waiting on
// the line and returns whether it begins with ESC [ while the carrier is still up. Also
// sets terminal.ansiCaller to the result. A report arriving later stays on the line for
// the next reader.
bool DetectAnsi(Terminal& terminal);

}  // namespace quorven::common
