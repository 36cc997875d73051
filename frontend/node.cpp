#include "frontend/node.h"

#include <array>
#include <cmath>
#include <ostream>

#include "common/program_exit.h"
#include "common/text.h"
#include "frontend/caller/caller_session.h"
#include "frontend/chat/chat.h"
#include "frontend/configscreen/config_screen.h"
#include "frontend/errors/error_handler.h"
#include "frontend/errors/error_log.h"
#include "frontend/events/events.h"
#include "frontend/line/call_log.h"
#include "frontend/line/local_keys.h"
#include "frontend/line/modem_control.h"
#include "frontend/line/stats_file.h"
#include "frontend/line/status_screen.h"
#include "frontend/line/wait_loop.h"
#include "frontend/sound/sound_effects.h"
#include "frontend/startup/startup.h"
#include "frontend/swap/exit_and_shell.h"
#include "frontend/texts.h"
#include "host/error.h"

namespace quorven::frontend {

namespace {
// How long the notice that no sysop could see a program on the local terminal shows.
constexpr double kNoLocalTerminalSeconds = 2.0;
}  // namespace

Node::Node(Devices& devices, std::string commandLine)
    : dev(devices),
      keys(devices.console),
      term(devices.clock, devices.screen, &devices.line, keys, &devices.speaker, devices.home),
      startup_(std::make_unique<Startup>(*this)),
      errors_(std::make_unique<ErrorLog>(*this)),
      handler_(std::make_unique<ErrorHandler>(*this)),
      modem_(std::make_unique<ModemControl>(*this)),
      loop_(std::make_unique<WaitLoop>(*this)),
      statsFile_(std::make_unique<StatsFile>(*this)),
      status_(std::make_unique<StatusScreen>(*this)),
      localKeys_(std::make_unique<LocalKeys>(*this)),
      session_(std::make_unique<CallerSession>(*this)),
      exitShell_(std::make_unique<ExitAndShell>(*this)),
      events_(std::make_unique<Events>(*this)),
      chat_(std::make_unique<Chat>(*this)),
      configScreen_(std::make_unique<ConfigScreen>(*this)),
      sound_(std::make_unique<SoundEffects>(term, devices.speaker)) {
  st.startup.nodeNumber = Startup::NodeNumberFor(Startup::NormaliseCommandLine(commandLine));
  st.startup.commandLine = std::move(commandLine);
  keys.SetClassifier(&LocalKeys::Classify);
}

Node::~Node() = default;

void Node::Run() {
  // The start-up is the outermost step: a failure that no inner step caught (in the
  // initialisation, say) runs the start-up again from its top once.
  // Every end after the marker was set leaves it cleared, a stop screen's too.
  try {
    handler().Guard([this] { startup().Run(); });
  } catch (const common::ProgramExit&) {
    FinishCallAsNodeEnds(*this, call_end::kNodeEnded);
    if (startup().markerSet()) startup().ClearRunningMarker();
    throw;
  } catch (const ProgramRestart&) {
    FinishCallAsNodeEnds(*this, call_end::kNodeRestarted);
    throw;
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
  if (dev.console.TakeLoss()) NoteConsoleLoss();
  if (dev.stopAsked()) {
    // Asked to stop: an orderly end that leaves no running marker behind.
    startup().ClearRunningMarker();
    throw common::ProgramExit{0, false, "asked to stop; ended in order"};
  }
  keys.Pump();
  while (auto trap = keys.TakeTrap()) RunTrap(*trap);
  RunTimerIfDue();
  RunReceiveEventIfDue();
}

bool Node::NoLocalTerminal() {
  if (!dev.console.Headless()) return false;
  const std::string image = dev.screen.Image();
  const int row = dev.screen.cursorRow();
  const int col = dev.screen.cursorCol();
  term.ShowLocalNotice(texts::kNoLocalTerminal);
  Pause(kNoLocalTerminalSeconds);
  dev.screen.SetImage(image);
  dev.screen.SetCursor(row, col);
  return true;
}

void Node::NoteConsoleLoss() {
  // The node goes on headless: calls are answered, nothing is drawn, no key comes.
  Tell(dev, st.startup.nodeNumber, "the console's terminal has gone; running without a screen");
  errors().RecordErrorOrReport(kConsoleLostCode, texts::kErrorLog);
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

namespace {

// Counts the runs in a row that restarted soon after their own start: a fault that
// persists, as against a rare one.
class ShortRuns {
 public:
  explicit ShortRuns(host::Clock& clock) : clock_(clock), startMs_(clock.NowMs()) {}
  // A run ends in a restart; false when it is the limit's short run in a row.
  bool AllowRestart() {
    const std::int64_t now = clock_.NowMs();
    count_ = now - startMs_ < kShortRunMs ? count_ + 1 : 0;
    startMs_ = now;
    return count_ < kRestartLimit;
  }

 private:
  host::Clock& clock_;
  std::int64_t startMs_;
  int count_ = 0;
};

}  // namespace

void Tell(Devices& devices, std::string_view nodeNumber, std::string_view text) {
  try {
    devices.diagnostics << "quorven: node " << nodeNumber << ": " << text << std::endl;
  } catch (...) {
    // Standard error itself is gone: there is nowhere left to tell.
  }
}

std::string StopNoticeLine(const common::ProgramExit& end) {
  std::string line = end.notice;
  if (end.errorNumber != 0) line += " (" + ErrorLog::MessageFor(end.errorNumber) + ")";
  return line + "; exit code " + std::to_string(end.code);
}

common::ProgramExit RunFrontEnd(Devices& devices, const std::string& commandLine,
                                const std::function<void(Node*)>& onNodeBuilt) {
  auto announce = [&onNodeBuilt](Node* node) {
    if (onNodeBuilt) onNodeBuilt(node);
  };
  ShortRuns shortRuns(devices.clock);
  const std::string nodeNumber = Startup::NodeNumberFor(Startup::NormaliseCommandLine(commandLine));
  auto tell = [&devices, &nodeNumber](std::string_view text) { Tell(devices, nodeNumber, text); };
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
      if (!end.notice.empty()) tell(StopNoticeLine(end));
      return end;
    } catch (const ProgramRestart&) {
      if (shortRuns.AllowRestart()) continue;
      tell(std::to_string(kRestartLimit) + " runs in a row restarted within " +
           std::to_string(kShortRunMs / 1000) + " s of their start; ending with exit code " +
           std::to_string(kErrorEndCode));
      return common::ProgramExit{kErrorEndCode};
    } catch (const std::exception& failure) {
      // Only building a node can fail here (out of memory): no handler exists yet.
      tell(std::string("the node could not be built: ") + failure.what());
      return common::ProgramExit{kErrorEndCode};
    }
  }
}

}  // namespace quorven::frontend
