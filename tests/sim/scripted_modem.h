// A scripted Hayes modem behind a FakeLine, for simulation tests: it answers the
// program's commands, rings on request, connects after ATA, hangs up on ATH or when
// DTR drops, and plays a caller who can type, answer the cursor query and hang up.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/clock.h"
#include "host/fake_line.h"

namespace quorven::sim {

class ScriptedModem {
 public:
  ScriptedModem(host::FakeLine& line, host::Clock& clock);

  // The caller's side.
  void Ring();                     // a call comes in: rings every 6 s until answered
  void RingAfter(double seconds);  // the same, that much later on the clock
  void StopRinging();              // the caller gives up before an answer
  void CallerSends(std::string_view bytes);
  void CallerHangsUp();
  bool connected() const { return carrier_; }
  // Everything the program sent while a call was connected.
  const std::string& callerReceived() const { return callerReceived_; }
  std::string TakeCallerReceived();

  // Settings.
  long connectSpeed = 2400;
  std::string connectSuffix;  // e.g. "/ARQ"
  bool ansiTerminal = true;   // answers ESC [6n with a cursor report
  double reportDelaySeconds = 0.1;
  double connectDelaySeconds = 2.0;
  bool keepsCarrierAfterHangup = false;
  bool echo = false;

  // Commands the program sent, each without its line end.
  std::vector<std::string> commands;

  // Time: the earliest moment something scheduled happens, and running what is due.
  std::int64_t NextEventMs() const;
  void Tick();

 private:
  void OnWrite(const std::string& bytes);
  void OnCommand(const std::string& command);
  void Reply(const std::string& text);
  void Connect();
  void DropCarrier();
  void Schedule(double seconds, std::function<void()> action);

  host::FakeLine& line_;
  host::Clock& clock_;
  std::string commandBuffer_;
  std::string callerReceived_;
  std::string queryWindow_;
  bool carrier_ = false;
  bool ringing_ = false;
  std::int64_t ringStartMs_ = 0;
  struct Pending {
    std::int64_t atMs;
    std::function<void()> action;
  };
  std::vector<Pending> pending_;
};

}  // namespace quorven::sim
