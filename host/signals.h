// The signals a node meets when it runs unattended. The terminal hanging up under it
// (the sysop's ssh connection dropping) is caught instead of ending the process with
// its running marker set; a request to stop (SIGTERM from a service manager, SIGINT) is
// caught so the node can end in order; a write to a closed pipe or socket fails with EPIPE,
// and one past the file size limit with EFBIG, instead of ending the process.
#pragma once

namespace quorven::host {

// Installs the handlers; once per process, before the console is opened.
void WatchSignals();
// A node without a terminal has no terminal to lose: the hang-up signal asks it to stop,
// as a service manager's reload or a closed session does. Called after WatchSignals.
void StopOnHangUp();
// True once the hang-up signal has arrived.
bool HangUpSeen();
// True once a stop has been asked for.
bool StopAsked();

}  // namespace quorven::host
