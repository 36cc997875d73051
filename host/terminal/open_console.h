// Chooses the console for a run: the terminal when standard input and output are one
// and no headless run was asked for, else the headless console.
#pragma once

#include <memory>

#include "host/console.h"

namespace quorven::host::terminal {

// A terminal whose type is unknown gives a headless console too, with a warning on
// standard error.
std::unique_ptr<Console> OpenConsole(bool headless);

}  // namespace quorven::host::terminal
