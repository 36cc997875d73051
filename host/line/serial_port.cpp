// The serial port's life: opening and closing with DTR, the modem signals (or their
// absence on a device without modem lines) and lending the port to a child program.
#include "host/line/serial_port.h"

#include <termios.h>

#include <cerrno>
#include <utility>

#include "host/error.h"
#include "host/line/child_line.h"

namespace quorven::host {

namespace {

std::unique_ptr<SerialHandle> OpenHandle(const std::string& device) {
  if (auto handle = OpenKnownSerialPort(device)) return handle;
  return OpenTerminalDevice(device);
}

// Sets or clears one termios control flag; false when the device refuses.
bool SetControlFlag(int fd, tcflag_t flag, bool on) {
  termios t{};
  if (tcgetattr(fd, &t) < 0) return false;
  if (on) {
    t.c_cflag |= flag;
  } else {
    t.c_cflag &= ~flag;
  }
  return tcsetattr(fd, TCSANOW, &t) == 0;
}

}  // namespace

SerialPort::SerialPort(std::string device, std::chrono::milliseconds writeStall)
    : SerialPort(std::move(device), OpenHandle, writeStall) {}

SerialPort::SerialPort(std::string device, HandleOpener opener,
                       std::chrono::milliseconds writeStall)
    : device_(std::move(device)), opener_(std::move(opener)), writeStall_(writeStall) {}

void SerialPort::Open(const ComSpecParts& spec) {
  if (handle_) Close(true);
  speed_ = spec.speed;
  Reopen();
}

void SerialPort::Reopen() {
  handle_.reset();
  droppedDtr_.reset();
  dtr_ = false;
  auto handle = opener_(device_);
  handle->Configure(speed_);
  // Carrier is read, not obeyed: a carrier loss must not hang up the port's own descriptor.
  if (!SetControlFlag(handle->Fd(), CLOCAL, true)) ThrowDeviceIo("set up", device_, errno);
  modemLines_ = handle->SetDtr(true) && handle->ReadSignals().has_value();
  if (!modemLines_) NoteNoModemLines();
  dtr_ = true;
  handle_ = std::move(handle);
}

void SerialPort::Close(bool keepDtr) {
  if (!handle_) return;
  // Errors are not reported here: the descriptor is closed whatever the device says.
  const int fd = handle_->Fd();
  if (keepDtr) {
    SetControlFlag(fd, HUPCL, false);
  } else {
    try {
      handle_->SetDtr(false);
    } catch (const HostError&) {
    }
    SetControlFlag(fd, HUPCL, true);
  }
  // Without modem lines there is no carrier to watch: the device is let go at once.
  if (keepDtr || !modemLines_) {
    handle_.reset();
  } else {
    droppedDtr_ = std::move(handle_);
  }
  dtr_ = keepDtr && dtr_;
}

LineSignals SerialPort::Signals() {
  if (!handle_) return ClosedSignals();
  if (modemLines_) {
    if (auto signals = handle_->ReadSignals()) return *signals;
    NoteNoModemLines();
  }
  return LineSignals{false, false, true, dtr_};
}

LineSignals SerialPort::ClosedSignals() {
  LineSignals closed{false, false, false, dtr_};
  if (!droppedDtr_) return closed;
  try {
    if (auto signals = droppedDtr_->ReadSignals()) {
      closed.carrier = signals->carrier;
      closed.ring = signals->ring;
    }
  } catch (const HostError&) {
    droppedDtr_.reset();  // a device gone meanwhile has no carrier to wait for
  }
  return closed;
}

int SerialPort::WaitFd() const {
  return handle_ ? handle_->Fd() : -1;
}

std::string SerialPort::BeginChildSession() {
  if (!handle_) return device_;
  // The port is raw already; the child's blocking reads must wait for a byte.
  if (!SetChildLine(handle_->Fd())) ThrowDeviceIo("set up", device_, errno);
  SetCarrierWatch(true);
  return device_;
}

void SerialPort::EndChildSession() {
  if (!handle_) return;
  if (IsHungUp(handle_->Fd())) {
    Reopen();
  } else {
    // Whatever mode the child left the port in, the front end reads it raw again.
    handle_->Configure(speed_);
    SetCarrierWatch(false);
  }
}

void SerialPort::SetCarrierWatch(bool watch) {
  // CLOCAL off makes the kernel hang up the terminal when carrier drops.
  if (!SetControlFlag(handle_->Fd(), CLOCAL, !watch)) ThrowDeviceIo("set up", device_, errno);
}

void SerialPort::NoteNoModemLines() {
  modemLines_ = false;
  if (noticeGiven_) return;
  noticeGiven_ = true;
  notice_ = "The serial device " + device_ +
            " has no modem lines: carrier and ring count as absent, clear to send as on.";
}

std::string SerialPort::SignalNotice() {
  return std::exchange(notice_, std::string());
}

std::vector<LineEvent> SerialPort::TakeEvents() {
  std::string notice = SignalNotice();
  if (notice.empty()) return {};
  return {LineEvent{false, "", std::move(notice), "serial device"}};
}

std::unique_ptr<LineDevice> OpenSerialPort(const std::string& device) {
  return std::make_unique<SerialPort>(device);
}

}  // namespace quorven::host
