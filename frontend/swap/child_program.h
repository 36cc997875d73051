// The hand-over that every child program of the node goes through (a caller's board or
// door, a timed event, the editor, the DOS shell): what the runner tells of the run is
// said where the sysop looks.
#pragma once

#include <string_view>

#include "host/child.h"

namespace quorven::frontend {

class Node;

// Runs a child program for the node and waits until it ends. What the runner tells of
// it (that it could not be started, and why; that it was ended after its terminal hung
// up) is said on standard error as the node says everything, and appended to the
// request's error log when it has one, so neither passes unseen on a headless node.
// `what` names the run for the sysop ("BAT\BBS1.BAT 1 38400", "the DOS shell").
// Returns the child's status, -1 when it could not be started.
int RunChildProgram(Node& node, host::ChildRequest request, std::string_view what);

}  // namespace quorven::frontend
