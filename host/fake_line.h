// A line for tests: the test sets the signals, queues bytes for the program and reads
// what the program wrote. An optional hook sees every write (a scripted modem).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/error.h"
#include "host/line.h"

namespace quorven::host {

class FakeLine : public Line {
 public:
  void Open(std::string_view comSpec) override {
    if (failOpenCode != 0) throw HostError(failOpenCode, "fake open failure");
    open_ = true;
    opens.emplace_back(comSpec);
    auto parts = ParseComSpec(comSpec);
    keepDtr_ = parts && parts->keepDtr;
    signals_.dtr = dtrOnOpen;
    if (onOpen) onOpen();
  }
  void Close() override {
    open_ = false;
    ++closes;
    if (!keepDtr_) signals_.dtr = false;
    if (onClose) onClose(keepDtr_);
  }
  // Changes the options in place: DTR stays as it is.
  void Reopen(std::string_view comSpec) override {
    if (!open_) {
      Open(comSpec);
      return;
    }
    opens.emplace_back(comSpec);
    auto parts = ParseComSpec(comSpec);
    keepDtr_ = parts && parts->keepDtr;
  }
  bool IsOpen() const override { return open_; }
  std::size_t BytesWaiting() override { return incoming.size(); }
  std::string Read(std::size_t max) override {
    std::string out = incoming.substr(0, max);
    incoming.erase(0, out.size());
    return out;
  }
  void Write(std::string_view data, bool recordEnd) override {
    std::string bytes(data);
    if (recordEnd) bytes += '\r';
    sent += bytes;
    if (onWrite) onWrite(bytes);
  }
  LineSignals Signals() override {
    if (onSignals) onSignals();
    LineSignals s = signals_;
    if (!open_ && !keepDtr_) s.dtr = false;
    return s;
  }
  int WaitFd() const override { return -1; }
  int RingFd() const override { return ringFd; }
  std::string DevicePath() const override { return devicePath; }
  std::string CallerAddress() const override { return callerAddress; }
  std::string CallerCharset() const override { return callerCharset; }
  std::uint64_t BusyCallsTurnedAway() override { return busyTurnedAway; }
  std::vector<LineEvent> TakeLineEvents() override {
    std::vector<LineEvent> out;
    out.swap(lineEvents);
    return out;
  }
  std::string BeginChildSession() override {
    if (failChildSessions > 0) {
      --failChildSessions;
      throw HostError(failChildSessionCode, "fake child session failure");
    }
    ++childSessions;
    return childTerminalPath;
  }
  void EndChildSession() override {}

  // Test controls.
  void SetCarrier(bool on) { signals_.carrier = on; }
  void SetRing(bool on) { signals_.ring = on; }
  void SetClearToSend(bool on) { signals_.clearToSend = on; }
  void SetDtr(bool on) { signals_.dtr = on; }
  void Receive(std::string_view bytes) { incoming += bytes; }
  std::string TakeSent() {
    std::string out;
    out.swap(sent);
    return out;
  }

  std::string incoming;
  std::string sent;
  std::vector<std::string> opens;
  int closes = 0;
  int childSessions = 0;
  int failOpenCode = 0;
  // The next failChildSessions hand-overs to a child fail with this code.
  int failChildSessions = 0;
  int failChildSessionCode = 57;
  bool dtrOnOpen = true;
  // What RingFd() hands out: a test plays a line whose ring raises an event by setting
  // any descriptor number (the virtual clock never polls it).
  int ringFd = -1;
  std::string devicePath = "/dev/fake-line";
  std::string callerAddress;  // "" as on a serial line
  std::string callerCharset = "cp437";
  std::uint64_t busyTurnedAway = 0;
  std::vector<LineEvent> lineEvents;  // what TakeLineEvents hands out next
  std::string childTerminalPath = "/dev/fake-line-tty";
  std::function<void(const std::string&)> onWrite;
  std::function<void()> onOpen;
  // Runs before every look at the signals (a line that changes between two looks).
  std::function<void()> onSignals;
  std::function<void(bool keepDtr)> onClose;

 private:
  bool open_ = false;
  bool keepDtr_ = false;
  LineSignals signals_{false, false, true, false};
};

}  // namespace quorven::host
