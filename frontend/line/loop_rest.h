// The wait loop's rest while nobody sees the screen: instead of a step of the activity
// bar every 0.05 s, the node sleeps until the next step cannot wait.
#pragma once

#include <cstdint>

namespace quorven::frontend {

class Node;

// True when the loop may rest between its steps: nobody sees the screen, and no mouse
// needs watching (the mouse raises no event of its own).
bool LoopMayRest(Node& node);

// Sleeps until untilMs, or earlier when the next step cannot wait: a key, bytes from
// the line, the ring indicator, or the clock's next minute (the clock, the day change
// and the timed events). Handlers run at its boundaries as in a pause. A ring that
// raises no event of its own (a serial port) is looked at every 50 ms, as often as the
// bar's steps look.
void RestUntil(Node& node, std::int64_t untilMs);

}  // namespace quorven::frontend
