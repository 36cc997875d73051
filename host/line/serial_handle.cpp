// What both kinds of serial handle share: the error codes for a failed open and the
// preparation of a freshly opened descriptor.
#include "host/line/serial_handle.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/error.h"

namespace quorven::host {

int OpenErrorCode(int err) {
  switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case EBUSY:
    case EIO:
    case EWOULDBLOCK:
      return code::kDeviceUnavailable;
    default:
      return code::kUnableToOpen;
  }
}

bool IsNoModemLines(int err) {
  return err == ENOTTY || err == EINVAL;
}

void PrepareDescriptor(int fd, const std::string& path) {
  if (!isatty(fd)) throw HostError(code::kUnableToOpen, "open " + path + ": not a terminal device");
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0 ||
      fcntl(fd, F_SETFD, FD_CLOEXEC) < 0) {
    ThrowDeviceIo("set up", path, errno);
  }
  ioctl(fd, TIOCNXCL);
  if (flock(fd, LOCK_EX | LOCK_NB) < 0) {
    const int err = errno;
    throw HostError(
        OpenErrorCode(err),
        "open " + path + ": " +
            (err == EWOULDBLOCK ? std::string("in use by another program") : std::strerror(err)));
  }
}

bool IsHungUp(int fd) {
  termios t{};
  return tcgetattr(fd, &t) < 0 && errno == EIO;
}

void ThrowDeviceIo(const std::string& operation, const std::string& path, int err) {
  throw HostError(code::kDeviceIo, operation + " " + path + ": " + std::strerror(err));
}

}  // namespace quorven::host
