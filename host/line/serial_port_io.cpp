// The serial port's data path: bytes waiting, non-blocking reads and complete writes
// bounded by a stall time, straight on the port's terminal descriptor.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "host/error.h"
#include "host/line/serial_port.h"

namespace quorven::host {

std::size_t SerialPort::BytesWaiting() {
  if (!handle_) return 0;
  int waiting = 0;
  if (ioctl(handle_->Fd(), FIONREAD, &waiting) < 0) ThrowDeviceIo("count input", device_, errno);
  return waiting > 0 ? static_cast<std::size_t>(waiting) : 0;
}

std::string SerialPort::Read(std::size_t max) {
  if (!handle_ || max == 0) return {};
  std::string data(max, '\0');
  const ssize_t got = ::read(handle_->Fd(), data.data(), max);
  if (got < 0) {
    if (errno == EAGAIN || errno == EINTR) return {};
    ThrowDeviceIo("read", device_, errno);
  }
  // Without O_NONBLOCK's EAGAIN, an empty read means the terminal was hung up.
  if (got == 0 && IsHungUp(handle_->Fd())) ThrowDeviceIo("read", device_, EIO);
  data.resize(static_cast<std::size_t>(got));
  return data;
}

void SerialPort::Write(std::string_view data) {
  if (!handle_) ThrowDeviceIo("write", device_, EBADF);
  const int fd = handle_->Fd();
  while (!data.empty()) {
    const ssize_t put = ::write(fd, data.data(), data.size());
    if (put > 0) {
      data.remove_prefix(static_cast<std::size_t>(put));
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno != EAGAIN) ThrowDeviceIo("write", device_, errno);
    // The device takes nothing now: wait until it has room, for at most the stall time.
    pollfd p{fd, POLLOUT, 0};
    const int ready = poll(&p, 1, static_cast<int>(writeStall_.count()));
    if (ready < 0 && errno != EINTR) ThrowDeviceIo("write", device_, errno);
    if (ready == 0) {
      throw HostError(code::kDeviceTimeout, "write " + device_ + ": device takes no data");
    }
  }
}

}  // namespace quorven::host
