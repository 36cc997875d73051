#include "host/signals.h"

#include <signal.h>

namespace quorven::host {

namespace {

// Written only by the signal handlers; a signal is process-wide, and so are its flags.
volatile sig_atomic_t hangUpSeen = 0;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
volatile sig_atomic_t stopAsked = 0;   // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

void OnHangUp(int /*signal*/) {
  hangUpSeen = 1;
}

void OnStop(int /*signal*/) {
  stopAsked = 1;
}

void Catch(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

}  // namespace

void WatchSignals() {
  Catch(SIGHUP, OnHangUp);
  Catch(SIGTERM, OnStop);
  Catch(SIGINT, OnStop);
  Catch(SIGPIPE, SIG_IGN);
  // A write past the file size limit fails with EFBIG, which the node reports like a
  // full disk, instead of killing it without a word.
  Catch(SIGXFSZ, SIG_IGN);
}

void StopOnHangUp() {
  Catch(SIGHUP, OnStop);
}

bool HangUpSeen() {
  return hangUpSeen != 0;
}

bool StopAsked() {
  return stopAsked != 0;
}

}  // namespace quorven::host
