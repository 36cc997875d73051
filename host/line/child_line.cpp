// The child's line state; see child_line.h.
#include "host/line/child_line.h"

#include <termios.h>

namespace quorven::host {

bool SetChildLine(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return false;
  cfmakeraw(&t);  // also 8 data bits, no parity
  t.c_iflag &= ~static_cast<tcflag_t>(IXOFF | IXANY | IUTF8 | IUCLC | IMAXBEL);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHOE | ECHOK | ECHOCTL | ECHOKE | TOSTOP);
  // A blocking read returns as soon as one byte is there, as on a serial port.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &t) == 0;
}

}  // namespace quorven::host
