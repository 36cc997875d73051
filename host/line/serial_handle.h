// One open serial device as the serial port sees it: a terminal descriptor plus the
// operations that differ between a port libserialport knows (a UART, a USB adaptor)
// and a terminal device it does not describe (a pseudo-terminal).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/line.h"

namespace quorven::host {

class SerialHandle {
 public:
  virtual ~SerialHandle() = default;
  // The open terminal descriptor (non-blocking, close-on-exec); owned by the handle.
  virtual int Fd() const = 0;
  // Sets the speed (bit/s), 8 data bits, no parity, 1 stop bit, raw bytes, RTS/CTS flow
  // control. Throws HostError 64 for a speed the device refuses, 57 on an I/O error.
  virtual void Configure(long speed) = 0;
  // Carrier, ring, clear to send and DTR as the device reports them; nullopt when the
  // device has no modem lines. Throws HostError 57 on an I/O error.
  virtual std::optional<LineSignals> ReadSignals() = 0;
  // Raises DTR and RTS, or drops DTR; false when the device has no modem lines. Throws
  // HostError 57 on an I/O error.
  virtual bool SetDtr(bool on) = 0;
};

// Opens the device through libserialport; nullptr when libserialport does not know the
// device (then it may still be a terminal). Throws HostError 68 or 64 when it knows the
// device but cannot open it.
std::unique_ptr<SerialHandle> OpenKnownSerialPort(const std::string& path);
// Opens any terminal device with termios. Throws HostError 68 (absent, busy) or 64.
std::unique_ptr<SerialHandle> OpenTerminalDevice(const std::string& path);

// The error code for an errno from opening a device: 68 when the device is absent or
// busy, 64 otherwise.
int OpenErrorCode(int err);
// True for the errno a terminal gives when it has no modem lines.
bool IsNoModemLines(int err);
// Marks the descriptor non-blocking and close-on-exec, leaves the terminal open to other
// openers (the child program opens it by path), and takes an exclusive advisory lock so
// that a second node mapped to the same device is refused. Throws HostError 68
// when another holder has the lock, 64 when fd is not a terminal.
void PrepareDescriptor(int fd, const std::string& path);
// True when the descriptor's terminal was hung up (carrier lost while watched, the device
// unplugged): every terminal request on it then fails with EIO.
bool IsHungUp(int fd);
// Throws HostError 57 naming the operation, the device and the errno.
[[noreturn]] void ThrowDeviceIo(const std::string& operation, const std::string& path, int err);

}  // namespace quorven::host
