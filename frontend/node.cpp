#include "frontend/node.h"

#include <array>
#include <cmath>

#include "common/program_exit.h"
#include "common/text.h"
#include "frontend/caller/caller_session.h"
#include "frontend/chat/chat.h"
#include "frontend/configscreen/config_screen.h"
#include "frontend/errors/error_log.h"
#include "frontend/events/events.h"
#include "frontend/line/local_keys.h"
#include "frontend/line/modem_control.h"
#include "frontend/line/status_screen.h"
#include "frontend/line/wait_loop.h"
#include "frontend/sound/sound_effects.h"
#include "frontend/startup/startup.h"
#include "frontend/swap/exit_and_shell.h"
#include "host/error.h"

namespace quorven::frontend {

Node::Node(Devices& devices, std::string commandLine)
    : dev(devices),
      keys(devices.console),
      term(devices.clock, devices.screen, &devices.line, keys, &devices.speaker, devices.home),
      startup_(std::make_unique<Startup>(*this)),
      errors_(std::make_unique<ErrorLog>(*this)),
      modem_(std::make_unique<ModemControl>(*this)),
      loop_(std::make_unique<WaitLoop>(*this)),
      status_(std::make_unique<StatusScreen>(*this)),
      localKeys_(std::make_unique<LocalKeys>(*this)),
      session_(std::make_unique<CallerSession>(*this)),
      exitShell_(std::make_unique<ExitAndShell>(*this)),
      events_(std::make_unique<Events>(*this)),
      chat_(std::make_unique<Chat>(*this)),
      configScreen_(std::make_unique<ConfigScreen>(*this)),
      sound_(std::make_unique<SoundEffects>(term, devices.speaker)) {
  st.startup.commandLine = std::move(commandLine);
  keys.SetClassifier(&LocalKeys::Classify);
}

Node::~Node() = default;

void Node::Run() {
  try {
    startup().Run();
  } catch (const host::HostError& error) {
    errors().HandleRunTimeError(error.code());
  }
}

void Node::Pause(double seconds) {
  const std::int64_t deadline = dev.clock.NowMs() + std::llround(seconds * 1000.0);
  while (true) {
    Boundary();
    term.Present();
    if (dev.clock.NowMs() >= deadline) return;
    SleepOnce(deadline);
  }
}

void Node::SleepOnce(std::int64_t untilMs, std::array<int, 2> moreFds) {
  const std::int64_t now = dev.clock.NowMs();
  std::int64_t wake = untilMs;
  if (timer_.on && !timer_.running) wake = std::min(wake, timer_.deadlineMs);
  // The line wakes the pause only for the receive event, and only from empty, so
  // bytes that nobody reads now can never turn the pause into a busy loop.
  const bool watchLine = ReceiveEventArmed() && dev.line.IsOpen() && dev.line.BytesWaiting() == 0;
  const std::array<int, 4> fds = {dev.console.InputFd(), watchLine ? dev.line.WaitFd() : -1,
                                  moreFds[0], moreFds[1]};
  dev.clock.SleepUntil(std::max(wake, now + 1), fds);
}

void Node::Boundary() {
  keys.Pump();
  while (auto trap = keys.TakeTrap()) RunTrap(*trap);
  RunTimerIfDue();
  RunReceiveEventIfDue();
}

void Node::RunTrap(int trap) {
  if (trap <= 0 || trap >= 32 || !traps_[trap] || trapRunning_[trap]) return;
  trapRunning_[trap] = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{trapRunning_[trap]};
  // A copy, so a handler that rebinds its own trap cannot destroy itself mid-run.
  auto handler = traps_[trap];
  handler();
}

void Node::RunTimerIfDue() {
  if (!timer_.on || timer_.running || dev.clock.NowMs() < timer_.deadlineMs) return;
  // Periods missed while nothing could run are not queued up: one run, then a new period.
  timer_.deadlineMs += timer_.periodMs;
  if (timer_.deadlineMs <= dev.clock.NowMs())
    timer_.deadlineMs = dev.clock.NowMs() + timer_.periodMs;
  timer_.running = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{timer_.running};
  auto handler = timer_.handler;
  handler();
}

void Node::RunReceiveEventIfDue() {
  if (!ReceiveEventArmed() || !dev.line.IsOpen() || dev.line.BytesWaiting() == 0) return;
  modem().ModemActivity();
}

void Node::ArmTimer(int seconds, std::function<void()> handler) {
  timer_.on = true;
  timer_.periodMs = std::max<std::int64_t>(1, static_cast<std::int64_t>(seconds) * 1000);
  timer_.deadlineMs = dev.clock.NowMs() + timer_.periodMs;
  timer_.handler = std::move(handler);
}

void Node::TimerOff() {
  timer_.on = false;
}

void Node::BindTrap(int trap, std::function<void()> handler) {
  if (trap > 0 && trap < 32) traps_[trap] = std::move(handler);
}

void Node::EnableTraps(int first, int last, bool on) {
  for (int t = first; t <= last; ++t) keys.Enable(t, on);
}

std::string Node::ReadKey(bool upper) {
  std::string key = term.ReadLocalKey();
  return upper ? common::UpperCase(key) : key;
}

common::ProgramExit RunFrontEnd(Devices& devices, const std::string& commandLine,
                                const std::function<void(Node*)>& onNodeBuilt) {
  auto announce = [&onNodeBuilt](Node* node) {
    if (onNodeBuilt) onNodeBuilt(node);
  };
  while (true) {
    try {
      Node node(devices, commandLine);
      struct Gone {
        decltype(announce)& tell;
        ~Gone() { tell(nullptr); }
      } gone{announce};
      announce(&node);
      node.Run();
      return common::ProgramExit{0};
    } catch (const common::ProgramExit& end) {
      return end;
    } catch (const ProgramRestart&) {
      continue;
    }
  }
}

}  // namespace quorven::frontend
