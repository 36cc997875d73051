// A terminal on fakes: a line that can be offline or carry a plain or an ANSI caller.
#pragma once

#include <functional>

#include "common/key_router.h"
#include "common/terminal.h"
#include "host/clock.h"
#include "host/fake_console.h"
#include "host/fake_line.h"
#include "host/screen.h"
#include "host/speaker.h"

namespace quorven::common::testing {

enum class Path { kOffline, kPlainCaller, kAnsiCaller };

struct TerminalFixture {
  explicit TerminalFixture(Path path = Path::kOffline) {
    line.Open("COM1:38400,N,8,1");
    SetPath(path);
  }
  void SetPath(Path path) {
    line.SetCarrier(path != Path::kOffline);
    term.ansiCaller = path == Path::kAnsiCaller;
  }
  std::string Sent() { return line.TakeSent(); }
  // Keys typed once the routine under test waits for input (a key already waiting at
  // the start of an entry is discarded).
  void TypeLater(std::string text) {
    AtFirstWait([this, text] { console.Type(text); });
  }
  // Runs action once, at the first wait of the routine under test.
  void AtFirstWait(std::function<void()> action) {
    clock.sleepHook = [this, action, done = false](std::int64_t deadline) mutable {
      if (!done) action();
      done = true;
      clock.AdvanceTo(deadline);
    };
  }

  host::VirtualClock clock;
  host::FakeConsole console;
  host::ScreenBuffer screen;
  host::FakeLine line;
  host::RecordingSpeaker speaker;
  KeyRouter keys{console};
  Terminal term{clock, screen, &line, keys, &speaker, "/nonexistent"};
};

}  // namespace quorven::common::testing
