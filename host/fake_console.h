// A console for tests: keys are queued by the test, the mouse is set by the test, and
// the last presented screen is counted.
#pragma once

#include <deque>

#include "host/console.h"

namespace quorven::host {

class FakeConsole : public Console {
 public:
  std::optional<KeyEvent> PollKey() override {
    if (keys.empty()) return std::nullopt;
    KeyEvent k = keys.front();
    keys.pop_front();
    return k;
  }
  bool MousePresent() override { return mousePresent; }
  MouseState Mouse() override { return mouse; }
  void ReportMouseMotion(bool on) override { motionReported = on; }
  void Present(const ScreenBuffer&) override { ++presents; }
  int InputFd() const override { return -1; }
  bool Headless() const override { return headless; }
  void Suspend() override { ++suspends; }
  void Resume() override { ++resumes; }
  std::string ChildTerminal() const override { return childTerminal; }

  bool TakeLoss() override {
    if (!gone || lossTaken_) return false;
    lossTaken_ = true;
    return true;
  }

  void Press(KeyEvent k) { keys.push_back(k); }
  void Type(std::string_view text) {
    for (char c : text) keys.push_back(KeyEvent::Char(static_cast<std::uint8_t>(c)));
  }

  std::deque<KeyEvent> keys;
  bool mousePresent = false;
  bool headless = false;
  std::string childTerminal;  // what a child on the local terminal is given to open
  MouseState mouse;
  bool motionReported = false;
  int presents = 0;
  int suspends = 0;
  int resumes = 0;
  bool gone = false;  // the terminal went away

 private:
  bool lossTaken_ = false;
};

}  // namespace quorven::host
