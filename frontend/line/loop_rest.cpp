#include "frontend/line/loop_rest.h"

#include <algorithm>

#include "frontend/line/local_keys.h"
#include "frontend/node.h"

namespace quorven::frontend {

namespace {

constexpr std::int64_t kRingPollMs = 50;

// Reading the ring indicator also clears the line's ring event, so a ring that comes
// on after this look wakes the sleep that follows it.
bool StepCannotWait(Node& node) {
  auto& line = node.dev.line;
  return node.keys.KeyWaiting() || (line.IsOpen() && line.BytesWaiting() > 0) ||
         node.term.RingIndicator(node.st.settings.comPort);
}

}  // namespace

bool LoopMayRest(Node& node) {
  return node.dev.console.Headless() && !node.localKeys().MousePresent();
}

void RestUntil(Node& node, std::int64_t untilMs) {
  auto& clock = node.dev.clock;
  auto& line = node.dev.line;
  const std::int64_t wakeMs = std::min(untilMs, clock.NextMinuteMs());
  while (true) {
    node.Boundary();
    node.term.Present();
    const std::int64_t now = clock.NowMs();
    // A sysop attaching to the console ends the rest: the screen is watched again.
    if (now >= wakeMs || StepCannotWait(node) || !node.dev.console.Headless()) return;
    // The line is empty here: its descriptor wakes the sleep for new bytes only.
    const bool open = line.IsOpen();
    const bool ringPolled = open && line.RingFd() < 0;
    node.SleepOnce(ringPolled ? std::min(wakeMs, now + kRingPollMs) : wakeMs,
                   {open ? line.WaitFd() : -1, open ? line.RingFd() : -1});
  }
}

}  // namespace quorven::frontend
