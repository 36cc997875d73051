// A serial handle over any terminal device, set up with termios and the modem-line
// ioctls: for devices libserialport does not describe, such as pseudo-terminals.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "host/error.h"
#include "host/line/serial_handle.h"

namespace quorven::host {

namespace {

struct SpeedRow {
  long bitsPerSecond;
  speed_t code;
};

constexpr std::array kSpeeds{
    SpeedRow{300, B300},       SpeedRow{600, B600},       SpeedRow{1200, B1200},
    SpeedRow{2400, B2400},     SpeedRow{4800, B4800},     SpeedRow{9600, B9600},
    SpeedRow{19200, B19200},   SpeedRow{38400, B38400},   SpeedRow{57600, B57600},
    SpeedRow{115200, B115200}, SpeedRow{230400, B230400}, SpeedRow{460800, B460800},
    SpeedRow{921600, B921600},
};

bool SpeedCode(long bitsPerSecond, speed_t& out) {
  for (const SpeedRow& row : kSpeeds) {
    if (row.bitsPerSecond == bitsPerSecond) {
      out = row.code;
      return true;
    }
  }
  return false;
}

class TerminalHandle : public SerialHandle {
 public:
  TerminalHandle(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~TerminalHandle() override { ::close(fd_); }
  TerminalHandle(const TerminalHandle&) = delete;
  TerminalHandle& operator=(const TerminalHandle&) = delete;

  int Fd() const override { return fd_; }

  void Configure(long speed) override {
    speed_t code = 0;
    if (!SpeedCode(speed, code)) {
      throw HostError(code::kUnableToOpen,
                      "open " + path_ + ": speed " + std::to_string(speed) + " not supported");
    }
    termios t{};
    if (tcgetattr(fd_, &t) < 0) ThrowDeviceIo("configure", path_, errno);
    cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | HUPCL);
    t.c_cflag |= CS8 | CREAD | CLOCAL | CRTSCTS;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (cfsetispeed(&t, code) < 0 || cfsetospeed(&t, code) < 0 || tcsetattr(fd_, TCSANOW, &t) < 0) {
      ThrowDeviceIo("configure", path_, errno);
    }
  }

  std::optional<LineSignals> ReadSignals() override {
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) < 0) {
      if (IsNoModemLines(errno)) return std::nullopt;
      ThrowDeviceIo("read signals", path_, errno);
    }
    return LineSignals{(bits & TIOCM_CAR) != 0, (bits & TIOCM_RNG) != 0, (bits & TIOCM_CTS) != 0,
                       (bits & TIOCM_DTR) != 0};
  }

  bool SetDtr(bool on) override {
    int bits = TIOCM_DTR | (on ? TIOCM_RTS : 0);
    if (ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits) < 0) {
      if (IsNoModemLines(errno)) return false;
      ThrowDeviceIo("set DTR", path_, errno);
    }
    return true;
  }

 private:
  int fd_;
  std::string path_;
};

}  // namespace

std::unique_ptr<SerialHandle> OpenTerminalDevice(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    throw HostError(OpenErrorCode(err), "open " + path + ": " + std::strerror(err));
  }
  auto handle = std::make_unique<TerminalHandle>(fd, path);
  PrepareDescriptor(fd, path);
  return handle;
}

}  // namespace quorven::host
