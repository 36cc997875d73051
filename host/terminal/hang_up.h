// The terminal hanging up under the program (the sysop's ssh connection dropping): the
// hang-up signal is caught instead of ending the process with its running marker set,
// and a write to a closed pipe or socket fails with EPIPE instead of ending it.
#pragma once

namespace quorven::host::terminal {

// Installs the handlers; once per process, before the console is opened.
void WatchForHangUp();
// True once the hang-up signal has arrived.
bool HangUpSeen();

}  // namespace quorven::host::terminal
