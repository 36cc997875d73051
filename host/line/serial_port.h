// The line device for a real serial port with a real modem (a `serial:DEVICE` mapping):
// opens the device through libserialport (or termios for a terminal the library does not
// describe), sets the speed and 8N1, raises DTR and RTS, and reads the modem's signals.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/line/line_device.h"
#include "host/line/serial_handle.h"

namespace quorven::host {

class SerialPort : public LineDevice {
 public:
  // writeStall: how long a write may make no progress (the modem holding clear to send,
  // a full buffer) before it fails with HostError 24.
  explicit SerialPort(std::string device,
                      std::chrono::milliseconds writeStall = std::chrono::seconds(10));
  // Opens the device by path; the default tries libserialport, then termios.
  using HandleOpener = std::function<std::unique_ptr<SerialHandle>(const std::string&)>;
  SerialPort(std::string device, HandleOpener opener, std::chrono::milliseconds writeStall);

  // Opens at spec.speed, 8N1, RTS/CTS flow control, raises DTR and RTS. An open port is
  // closed first, keeping DTR. Throws HostError 68 (device absent, busy or in use by
  // another node) or 64 (not a terminal, speed refused).
  void Open(const ComSpecParts& spec) override;
  // Drops DTR unless keepDtr; closing a closed port does nothing. A close that drops DTR
  // on a device with modem lines keeps it held with DTR low until the next Open, so that
  // the modem's carrier can still be watched going away (a hang-up waits for it).
  void Close(bool keepDtr) override;
  // Bytes waiting and a non-blocking read; 0 and "" while closed. Throws HostError 57 on
  // an I/O error, and from Read once the terminal was hung up.
  std::size_t BytesWaiting() override;
  std::string Read(std::size_t max) override;
  // Writes all of data. Throws HostError 57 on an I/O error or while closed, 24 when the
  // device takes nothing for the write-stall time.
  void Write(std::string_view data) override;
  // The signals the device reports. A device without modem lines reports no carrier, no
  // ring, clear to send on and DTR as this port last set it. While closed: DTR off, and
  // carrier and ring as the held device reports them; all off but DTR after a close that
  // kept DTR, as it no longer holds the device.
  LineSignals Signals() override;
  int WaitFd() const override;
  std::string DevicePath() const override { return device_; }
  // The child opens the device itself as its terminal. While it runs the port watches
  // carrier, so that a lost carrier hangs up the child's terminal.
  std::string BeginChildSession() override;
  // Stops watching carrier again; reopens the port when a hang-up during the child's
  // run has made this port's descriptor useless (throwing as Open does if that fails).
  void EndChildSession() override;

  // Set once, when the device first turns out to have no modem lines: a sentence for the
  // sysop saying so. Handed out by the first call after that; empty otherwise. (The
  // console may be in use, so the port never prints it itself.)
  std::string SignalNotice();
  // The notice above, as an event the node writes on its diagnostics.
  std::vector<LineEvent> TakeEvents() override;

 private:
  void Reopen();
  LineSignals ClosedSignals();
  void NoteNoModemLines();
  void SetCarrierWatch(bool watch);

  std::string device_;
  HandleOpener opener_;
  std::chrono::milliseconds writeStall_;
  std::unique_ptr<SerialHandle> handle_;
  std::unique_ptr<SerialHandle> droppedDtr_;  // held after a close, DTR low
  long speed_ = 0;
  bool modemLines_ = true;
  bool dtr_ = false;
  bool noticeGiven_ = false;
  std::string notice_;
};

// The line device for `serial:DEVICE`; the device is opened by Open.
std::unique_ptr<LineDevice> OpenSerialPort(const std::string& device);

}  // namespace quorven::host
