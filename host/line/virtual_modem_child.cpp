// The virtual modem's child sessions: a pseudo-terminal lent to a child program and
// relayed to the caller by the I/O thread.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "host/line/child_line.h"
#include "host/line/virtual_modem.h"
#include "host/line/virtual_modem_detail.h"

namespace quorven::host {

using namespace modem_detail;

std::string VirtualModem::BeginChildSession() {
  std::lock_guard lock(mutex_);
  CloseMaster();
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) Unavailable("no pseudo-terminal");
  char name[128];
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    close(master);
    Unavailable("pseudo-terminal setup failed");
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  // Held open so that the master does not report a hang-up before the child opens it.
  const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    close(master);
    Unavailable("pseudo-terminal open failed");
  }
  // Raw like a serial line: the kernel's cooked mode would turn LF into CR LF, echo the
  // caller's keys back into the modem (a "+++" among them) and let Ctrl-C end the child.
  if (!SetChildLine(slave)) {
    close(slave);
    close(master);
    Unavailable("pseudo-terminal mode");
  }
  masterFd_ = master;
  slaveFd_ = slave;
  slavePath_ = name;
  toChild_.clear();
  // Without a call the child gets a terminal that is hung up already.
  if (call_ != Call::kConnected) CloseMaster();
  WatchCallerForProgram();
  Wake();
  return slavePath_;
}

void VirtualModem::EndChildSession() {
  std::lock_guard lock(mutex_);
  DrainMaster();
  CloseMaster();
  slavePath_.clear();
  WatchCallerForProgram();
  Wake();
}

// What the child wrote last (its goodbye, just before it ended) may still wait in the
// terminal when the program takes the line back: it goes to the caller before the
// terminal is closed, instead of being lost with it.
void VirtualModem::DrainMaster() {
  constexpr int kMostReads = 64;  // the terminal's buffer holds far less
  char buffer[kChunk];
  for (int i = 0; i < kMostReads && masterFd_ >= 0; ++i) {
    const ssize_t n = read(masterFd_, buffer, sizeof buffer);
    if (n <= 0) return;
    const std::string_view bytes(buffer, static_cast<std::size_t>(n));
    if (Online()) {
      ProgramData(bytes, NowMs());
    } else {
      CommandBytes(bytes, NowMs());
    }
  }
}

// Closing the master hangs the terminal up: the child's session gets SIGHUP and its
// reads end.
void VirtualModem::CloseMaster() {
  if (masterFd_ < 0) return;
  DeferClose(masterFd_);
  DeferClose(slaveFd_);
  masterFd_ = -1;
  slaveFd_ = -1;
  toChild_.clear();
}

}  // namespace quorven::host
