// The console factory.
#include "host/terminal/open_console.h"

#include <unistd.h>

#include <cstdio>

#include "host/error.h"
#include "host/terminal/headless_console.h"
#include "host/terminal/terminal_console.h"

namespace quorven::host::terminal {

// Tries the terminal first; a HostError from its constructor falls through to the headless return,
// so the caller never gets null, while other exceptions pass on.
std::unique_ptr<Console> OpenConsole(bool headless) {
  if (!headless && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    try {
      return std::make_unique<TerminalConsole>(STDIN_FILENO, STDOUT_FILENO);
    } catch (const HostError& e) {
      // With TERM=dumb, for example, the constructor throws because the cursor cannot be moved,
      // after closing its own descriptor copies.
      std::fprintf(stderr, "%s; running without a screen\n", e.what());
    }
  }
  return std::make_unique<HeadlessConsole>();
}

}  // namespace quorven::host::terminal
