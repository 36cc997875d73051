// A device behind the line: the built-in virtual modem or a real serial port. A device
// lives for the whole process, across re-opens of the line and restarts of the
// program, the way a modem on the PC's serial port does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/line.h"

namespace quorven::host {

class LineDevice {
 public:
  virtual ~LineDevice() = default;
  // Opens at the given speed, raising DTR and RTS. Throws HostError 64 or 68.
  virtual void Open(const ComSpecParts& spec) = 0;
  // DTR drops unless keepDtr.
  virtual void Close(bool keepDtr) = 0;
  virtual std::size_t BytesWaiting() = 0;
  virtual std::string Read(std::size_t max) = 0;
  virtual void Write(std::string_view data) = 0;
  virtual LineSignals Signals() = 0;
  virtual int WaitFd() const = 0;
  // Readable once the ring indicator has come on, until Signals() is next read; -1
  // when the device raises no event for it.
  virtual int RingFd() const { return -1; }
  virtual std::string DevicePath() const = 0;
  // The network address and port of the caller of the current or last call ("" for a
  // line without one, such as a serial port).
  virtual std::string PeerAddress() const { return ""; }
  // The character set of the caller's terminal in the current or last call: "utf8" or
  // "cp437" (also for a line that does not translate, such as a serial port).
  virtual std::string CallerCharset() const { return "cp437"; }
  // How many callers the device itself turned away busy since it was made.
  virtual std::uint64_t BusyRejected() { return 0; }
  // Callers refused and gate problems since the last look, oldest first.
  virtual std::vector<LineEvent> TakeEvents() { return {}; }
  virtual std::string BeginChildSession() = 0;
  virtual void EndChildSession() = 0;
};

// Reads an environment variable; nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

}  // namespace quorven::host
