// The serial line as the program's one serial channel: open with a ComSpec text,
// bytes waiting, read, write with the record end, the modem's signals, and handing the
// line to a child program as its terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::host {

// A parsed open text "COMn:speed,N,8,1[,IRn][,DT]".
struct ComSpecParts {
  int port = 0;    // 1-4 (any positive number is accepted here)
  long speed = 0;  // bit/s
  int irq = 0;     // 0 when no IR option
  bool keepDtr = false;
};
// Parses an open text; nullopt when it is not of that form.
std::optional<ComSpecParts> ParseComSpec(std::string_view text);

struct LineSignals {
  bool carrier = false;
  bool ring = false;
  bool clearToSend = false;
  bool dtr = false;
};

// What a line's device did on its own that the program logs: a caller refused at
// the gate (peer and reason), or a notice for the sysop (text only): a problem with the
// gate's rules, or a device that cannot show the modem's signals.
struct LineEvent {
  bool refusal = false;
  std::string peer;
  std::string text;
  std::string about = "caller gate";  // what a notice concerns, as the diagnostics say
};

class Line {
 public:
  virtual ~Line() = default;
  // Opens the port named by the open text; raises DTR and RTS. Throws HostError 64
  // ("Unable to open port or file.") or 68 ("Device unavailable!").
  virtual void Open(std::string_view comSpec) = 0;
  // Closes the port; DTR drops unless the port was opened with DT.
  virtual void Close() = 0;
  // Opens the port again with a new open text. A driver that can change its options
  // in place overrides this so that DTR does not drop in between (taking the DT
  // option with a caller online); the default closes and opens.
  virtual void Reopen(std::string_view comSpec) {
    Close();
    Open(comSpec);
  }
  virtual bool IsOpen() const = 0;
  virtual std::size_t BytesWaiting() = 0;
  // Reads up to max waiting bytes (never blocks).
  virtual std::string Read(std::size_t max) = 0;
  std::string ReadAll() { return Read(BytesWaiting()); }
  // Writes data; a complete record (recordEnd) gets one CR appended.
  virtual void Write(std::string_view data, bool recordEnd) = 0;
  // Signals as the port reports them now; all false while the port is closed.
  virtual LineSignals Signals() = 0;
  // Readable when bytes arrive; -1 when the device has no descriptor.
  virtual int WaitFd() const = 0;
  // Readable once the ring indicator has come on, until Signals() is next read; -1
  // when the device raises no event for it (a serial port's indicator is polled).
  virtual int RingFd() const { return -1; }
  // The device path given to child programs (QUORVEN_LINE).
  virtual std::string DevicePath() const = 0;
  // The caller's network address and port ("" when the line has none: a serial port).
  virtual std::string CallerAddress() const { return ""; }
  // The character set of the caller's terminal as the line's device found it: "utf8"
  // or "cp437" (the default, and always for a line that does not translate).
  virtual std::string CallerCharset() const { return "cp437"; }
  // Callers the line's device turned away busy since it was made, counted there
  // because the program never sees them.
  virtual std::uint64_t BusyCallsTurnedAway() { return 0; }
  // The device's events since the last look, oldest first.
  virtual std::vector<LineEvent> TakeLineEvents() { return {}; }
  // Lends the line to a child program as its terminal: returns the path of a terminal
  // device that the child opens as its standard input, output and error. The line is
  // relayed to it until EndChildSession.
  virtual std::string BeginChildSession() = 0;
  virtual void EndChildSession() = 0;
};

}  // namespace quorven::host
