#include "host/terminal/hang_up.h"

#include <signal.h>

namespace quorven::host::terminal {

namespace {

// Written only by the signal handler; a signal is process-wide, and so is its flag.
volatile sig_atomic_t hangUpSeen = 0;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

void OnHangUp(int /*signal*/) {
  hangUpSeen = 1;
}

}  // namespace

void WatchForHangUp() {
  struct sigaction action {};
  action.sa_handler = OnHangUp;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGHUP, &action, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

bool HangUpSeen() {
  return hangUpSeen != 0;
}

}  // namespace quorven::host::terminal
