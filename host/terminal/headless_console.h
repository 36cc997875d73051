// The console of a node run as a service that cannot serve its console to an attaching
// sysop (see host/attach/console_server.h): nothing is shown and no key ever comes.
#pragma once

#include "host/console.h"

namespace quorven::host::terminal {

class HeadlessConsole : public Console {
 public:
  std::optional<KeyEvent> PollKey() override { return std::nullopt; }
  bool MousePresent() override { return false; }
  MouseState Mouse() override { return {}; }
  void Present(const ScreenBuffer&) override {}
  int InputFd() const override { return -1; }
  bool Headless() const override { return true; }
};

}  // namespace quorven::host::terminal
