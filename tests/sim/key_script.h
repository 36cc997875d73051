// Keys typed in answer to what the screen shows: each step waits until its text stands on
// the cursor's row or the row above (a prompt and the field below it) and no key is left
// unread, then types its keys. So an entry never loses its first key to the discard at
// its start, and a question asked again is answered again by the next step.
//
//   KeyScript script(clock, console, keys, screen, {{"Please enter your name:", "Bob\r"},
//                                                   {"Continue Y/n ?", "Y"}});
//   ... run the dialogue ...
//   EXPECT_TRUE(script.finished());
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/key_router.h"
#include "host/clock.h"
#include "host/fake_console.h"
#include "host/screen.h"

namespace quorven::sim {

struct ScriptStep {
  std::string expect;  // text on the screen that the keys answer
  std::string keys;
};

class KeyScript {
 public:
  // A dialogue that waits longer than maxSeconds of virtual time for keys the script
  // does not give is stopped with std::runtime_error and the screen in its message.
  KeyScript(host::VirtualClock& clock, host::FakeConsole& console, common::KeyRouter& keys,
            const host::ScreenBuffer& screen, std::vector<ScriptStep> steps,
            double maxSeconds = 3600)
      : clock_(clock),
        console_(console),
        keys_(keys),
        screen_(screen),
        steps_(std::move(steps)),
        limitMs_(clock.NowMs() + static_cast<std::int64_t>(maxSeconds * 1000)) {
    clock_.sleepHook = [this](std::int64_t deadline) { OnSleep(deadline); };
  }
  ~KeyScript() { clock_.sleepHook = nullptr; }
  KeyScript(const KeyScript&) = delete;
  KeyScript& operator=(const KeyScript&) = delete;

  bool finished() const { return next_ == steps_.size() && console_.keys.empty(); }
  size_t stepsTaken() const { return next_; }

 private:
  bool Shows(const std::string& text) const {
    const int row = screen_.cursorRow();
    for (int r = row - 1; r <= row; ++r) {
      if (r >= 1 && screen_.RowText(r).find(text) != std::string::npos) return true;
    }
    return false;
  }

  void OnSleep(std::int64_t deadline) {
    if (next_ < steps_.size() && console_.keys.empty() && !keys_.KeyWaiting() &&
        Shows(steps_[next_].expect)) {
      console_.Type(steps_[next_].keys);
      ++next_;
    }
    if (clock_.NowMs() > limitMs_) {
      const std::string waiting = next_ < steps_.size() ? steps_[next_].expect : "(no step left)";
      throw std::runtime_error("key script stalled waiting for \"" + waiting + "\"; screen:\n" +
                               screen_.Text());
    }
    clock_.AdvanceTo(deadline);
  }

  host::VirtualClock& clock_;
  host::FakeConsole& console_;
  common::KeyRouter& keys_;
  const host::ScreenBuffer& screen_;
  std::vector<ScriptStep> steps_;
  size_t next_ = 0;
  std::int64_t limitMs_;
};

}  // namespace quorven::sim
