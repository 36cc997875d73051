// The wait-for-call loop and its step PollOnce, the return to the idle state and the
// screen saver with its password lock.
#include "frontend/line/wait_loop.h"

#include <algorithm>
#include <limits>

#include "common/config.h"
#include "common/program_exit.h"
#include "frontend/caller/caller_session.h"
#include "frontend/errors/error_handler.h"
#include "frontend/events/events.h"
#include "frontend/line/call_log.h"
#include "frontend/line/local_keys.h"
#include "frontend/line/loop_rest.h"
#include "frontend/line/modem_control.h"
#include "frontend/line/stats_file.h"
#include "frontend/line/status_screen.h"
#include "frontend/node.h"
#include "frontend/screen_scope.h"
#include "frontend/sound/sound_effects.h"
#include "frontend/startup/startup.h"

namespace quorven::frontend {

namespace {

constexpr std::uint8_t kShade = 177;
constexpr int kBarRow = 22;
constexpr int kBarFirst = 36;
constexpr int kBarLast = 74;
constexpr double kStepSeconds = 0.05;
constexpr std::int64_t kStepMs = 50;
// The pauses of a pass: the forward and the backward sweep of the bar.
constexpr int kBarSteps = 2 * (kBarLast - kBarFirst + 1);
constexpr std::int64_t kNoLimit = std::numeric_limits<std::int64_t>::max();
constexpr char kRingTune[] = "T120L16MLO3BF#";
// A ring indicator stuck on (a faulty line or modem) must not hold the node in the
// wait for the ring to end: after this long the call is answered anyway.
constexpr std::int64_t kRingWaitLimitMs = 10000;

// Every trap the keyboard can raise.
constexpr int kFirstTrap = 1;
constexpr int kLastTrap = 31;

}  // namespace

void WaitLoop::Run() {
  auto& st = node_.st;
  auto& term = node_.term;
  while (term.DtrRaised(st.settings.comPort)) node_.handler().Guard([this] { Pass(); });
  // DTR lost: restart, unless it is back at the second look.
  if (!term.DtrRaised(st.settings.comPort)) {
    term.ShowLocalNotice("Lost DTR Status!");
    term.Wait(2.0);
    node_.startup().ClearRunningMarker();
    throw ProgramRestart{};
  }
  node_.startup().ClearRunningMarker();
  throw common::ProgramExit{0};
}

void WaitLoop::Pass() {
  auto& st = node_.st;
  auto& local = node_.term.local();
  local.SetColour(7, 0);
  local.ShowCursor(false);
  if (st.switches.offHookPending) {
    PollOnce();
    // Off hook the loop only polls; the step's pause keeps it from spinning.
    node_.Pause(kStepSeconds);
    return;
  }
  if (st.switches.callerOnline) node_.session().Run();
  st.idle.idlePasses = std::min(st.idle.idlePasses + 1, kReinitPasses);
  if (st.idle.idlePasses >= kReinitPasses) ReturnToIdle();
  st.idle.screenSaverTicks += kTicksPerPass;
  if (st.idle.screenSaverTicks >= st.settings.screenSaverLimit) ScreenSaver();
  // Only a key that is waiting replaces KeyPending, so a key read by the last step
  // of the previous pass is still dispatched.
  std::string key = node_.ReadKey(false);
  if (!key.empty()) st.idle.keyPending = std::move(key);
  if (LoopMayRest(node_)) {
    RestingPass();
  } else {
    ActivityBar();
  }
}

void WaitLoop::ActivityBar() {
  FillBar();
  for (int col = kBarFirst; col <= kBarLast; ++col) {
    PollOnce();
    node_.Pause(kStepSeconds);
    BarBlock(col, 14);
    BarBlock(col - 1, 9);
  }
  for (int col = kBarLast; col >= kBarFirst; --col) {
    PollOnce();
    node_.Pause(kStepSeconds);
    BarBlock(col, 14);
  }
  PollOnce();
}

// As in the bar, the pass lasts its steps' pauses: the time the steps themselves take
// (an answered call, an event) does not count, so the passes that the modem's
// re-initialisation and the screen saver count keep their length.
void WaitLoop::RestingPass() {
  FillBar();
  BarBlock(kBarFirst - 1, 9);
  auto& clock = node_.dev.clock;
  std::int64_t leftMs = kBarSteps * kStepMs;
  PollOnce();
  while (leftMs > 0) {
    const std::int64_t from = clock.NowMs();
    if (LoopMayRest(node_)) {
      Rest(from + leftMs);
    } else {
      // A sysop attached meanwhile: the rest ends at once while someone watches, so
      // the pass's remaining time goes by in the bar's steps instead of in a loop that
      // asks the rest again and again.
      node_.Pause(static_cast<double>(std::min<std::int64_t>(leftMs, kStepMs)) / 1000.0);
    }
    leftMs -= clock.NowMs() - from;
    PollOnce();
  }
}

void WaitLoop::Rest(std::int64_t untilMs) {
  // A key that a step left in KeyPending is dispatched one step later, as in the bar.
  if (!node_.st.idle.keyPending.empty()) {
    untilMs = std::min(untilMs, node_.dev.clock.NowMs() + kStepMs);
  }
  RestUntil(node_, untilMs);
}

void WaitLoop::FillBar() {
  auto& local = node_.term.local();
  local.SetColour(14, 0);
  local.Locate(kBarRow, kBarFirst);
  local.Print(std::string(kBarLast - kBarFirst + 1, static_cast<char>(kShade)));
}

void WaitLoop::BarBlock(int col, int fg) {
  auto& local = node_.term.local();
  local.SetColour(fg, 0);
  local.Locate(kBarRow, col);
  local.PutChar(kShade);
}

void WaitLoop::PollOnce() {
  node_.handler().Guard([this] { PollStep(); });
}

void WaitLoop::PollStep() {
  auto& st = node_.st;
  auto& term = node_.term;
  st.line.modemInput = term.ReadLineInput();
  LogBusyCalls(node_);
  LogLineEvents(node_);
  if (term.RingIndicator(st.settings.comPort)) AnswerRing();
  if (st.stats.lines[0] != TodayText(node_.dev.clock)) DayChange();
  // A key is dispatched once: taken out of KeyPending before its action runs, so an
  // action that sets KeyPending (H, F3 meanwhile) hands the next step a new key.
  std::string key;
  key.swap(st.idle.keyPending);
  if (node_.localKeys().DispatchPlainKey(key)) return;
  std::string next = node_.ReadKey(true);
  if (!next.empty()) st.idle.keyPending = std::move(next);
  node_.status().ShowClock();
  auto& keys = node_.localKeys();
  if (keys.MousePresent() && keys.MouseButtons() != 0) node_.session().LocalLogon();
  node_.events().CheckEvents();
}

void WaitLoop::AnswerRing() {
  auto& st = node_.st;
  auto& term = node_.term;
  if (st.switches.soundOn) node_.sound().PlayMusic(kRingTune);
  if (st.idle.localBusy != LocalBusy::kOff || st.idle.altHelpShown) {
    st.idle.screenSaverLocked = false;
    st.idle.altHelpShown = false;
    st.idle.localBusy = LocalBusy::kOff;
    ReleaseTraps();
    ReturnToIdle();
  }
  term.ShowLocalNotice("Whoa! A call!");
  const std::int64_t limit = node_.dev.clock.NowMs() + kRingWaitLimitMs;
  while (term.RingIndicator(st.settings.comPort) && node_.dev.clock.NowMs() < limit) {
    st.line.modemInput = term.ReadLineInput();
    node_.Pause(kStepSeconds);
  }
  node_.modem().AnswerCall();
}

void WaitLoop::DayChange() {
  auto& st = node_.st;
  const std::string today = TodayText(node_.dev.clock);
  st.stats.bbs1CallsToday = 0;
  st.stats.bbs2CallsToday = 0;
  st.stats.bbs1Saved = 0;
  st.stats.bbs2Saved = 0;
  st.stats.statsDate = today;
  st.stats.lines = {today, "0", "0"};
  st.events.hasRun.fill(0);
  node_.events().SaveStatsAndEvents();
  ReturnToIdle();
}

void WaitLoop::ReturnToIdle() {
  auto& st = node_.st;
  st.switches.callerOnline = false;
  st.session.remoteSysopOk = false;
  st.line.receiveArmed = true;
  node_.EnableTraps(trap::kF1, trap::kF8, true);
  node_.startup().SubdirectoryTest();
  st.switches.callerOnline = node_.Carrier();
  if (!st.switches.callerOnline) FinishCall(node_);
  node_.status().Draw();
  node_.term.local().SetColour(14, 0);
  if (!st.switches.callerOnline) node_.modem().InitModem();
}

void WaitLoop::ScreenSaver() {
  auto& st = node_.st;
  auto& local = node_.term.local();
  // A wrong password blanks the screen again, entering the saver anew: a ring during
  // the prompt's redraw may have put its traps and flags back.
  while (true) {
    local.SetColour(7, 0);
    st.line.receiveArmed = false;
    if (node_.Carrier()) return;
    ScreenScope scope(node_, LocalScreen::kScreenSaver);
    local.Clear();
    local.ShowCursor(false);
    if (st.idle.screenSaverLocked) HoldTraps();
    if (BlankUntilWoken()) {
      ReleaseTraps();
      st.idle.screenSaverTicks = 0;
      scope.Leave();
      return;
    }
  }
}

bool WaitLoop::BlankUntilWoken() {
  auto& st = node_.st;
  node_.dev.console.ReportMouseMotion(true);  // a move wakes the saver, not only a click
  while (!node_.keys.KeyWaiting() && !SaverWokenByMouse()) {
    PollOnce();
    if (st.idle.localBusy == LocalBusy::kOff) break;
    if (heldTraps_) node_.EnableTraps(kFirstTrap, kLastTrap, false);
    if (LoopMayRest(node_)) {
      Rest(kNoLimit);
    } else {
      node_.Pause(kStepSeconds);
    }
  }
  node_.dev.console.ReportMouseMotion(false);
  std::string key = node_.ReadKey(false);
  if (!key.empty()) st.idle.keyPending = std::move(key);
  if (!st.idle.screenSaverLocked) return true;
  return PasswordAccepted();
}

bool WaitLoop::SaverWokenByMouse() {
  auto& keys = node_.localKeys();
  if (!keys.MousePresent()) return false;
  const host::MouseState first = keys.MouseGetState();
  if (!keys.MousePresent()) return false;
  const host::MouseState second = keys.MouseGetState();
  return first.buttons != 0 || first.col != second.col || first.row != second.row;
}

bool WaitLoop::PasswordAccepted() {
  // Without a system password no answer could ever match: the lock has nothing to
  // check against, so it lets the sysop back instead of locking the console for good.
  if (node_.config[common::cfg::kSystemPassword].empty()) return true;
  auto& term = node_.term;
  // A redraw during the blanking (the day change) may have enabled traps again.
  if (heldTraps_) node_.EnableTraps(kFirstTrap, kLastTrap, false);
  term.local().Locate(23, 1);
  std::string entry;
  // A ring ends the entry: the saver then answers the call, as it does while it blanks.
  term.InputField({.prompt = "Enter Password:",
                   .promptColours = {15, 0},
                   .fieldColours = {15, 1},
                   .maxLength = 20,
                   .masked = true,
                   .endsOnRing = true},
                  entry);
  const bool ok = common::CheckPassword(node_.config, entry);
  std::fill(entry.begin(), entry.end(), '\0');
  return ok;
}

void WaitLoop::HoldTraps() {
  if (heldTraps_) return;
  std::array<bool, kLastTrap + 1> enabled{};
  for (int t = kFirstTrap; t <= kLastTrap; ++t) enabled[t] = node_.keys.Enabled(t);
  heldTraps_ = enabled;
  node_.EnableTraps(kFirstTrap, kLastTrap, false);
}

void WaitLoop::ReleaseTraps() {
  if (!heldTraps_) return;
  for (int t = kFirstTrap; t <= kLastTrap; ++t) node_.EnableTrap(t, (*heldTraps_)[t]);
  heldTraps_.reset();
}

}  // namespace quorven::frontend
