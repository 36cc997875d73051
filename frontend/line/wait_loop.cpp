#include "frontend/line/wait_loop.h"

#include "common/config.h"
#include "common/program_exit.h"
#include "frontend/caller/caller_session.h"
#include "frontend/events/events.h"
#include "frontend/line/local_keys.h"
#include "frontend/line/modem_control.h"
#include "frontend/line/status_screen.h"
#include "frontend/node.h"
#include "frontend/sound/sound_effects.h"
#include "frontend/startup/startup.h"

namespace quorven::frontend {

namespace {
constexpr std::uint8_t kShade = 177;
constexpr char kRingTune[] = "T120L16MLO3BF#";
constexpr int kReinitPasses = 360;
constexpr int kTicksPerPass = 3;  // the estimate of a pass in seconds
}  // namespace

void WaitLoop::Run() {
  auto& st = node_.st;
  auto& term = node_.term;
  while (term.DtrRaised(st.settings.comPort)) {
    term.local().SetColour(7, 0);
    term.local().ShowCursor(false);
    if (st.switches.offHookPending) {
      PollOnce();
      // Off hook the loop only polls; the pause keeps it from spinning.
      node_.Pause(0.05);
      continue;
    }
    if (st.switches.callerOnline) node_.session().Run();
    if (++st.idle.idlePasses >= kReinitPasses) ReturnToIdle();
    st.idle.screenSaverTicks += kTicksPerPass;
    if (st.idle.screenSaverTicks >= st.settings.screenSaverLimit) ScreenSaver();
    st.idle.keyPending = node_.ReadKey(false);
    ActivityBar();
  }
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

void WaitLoop::ActivityBar() {
  auto& local = node_.term.local();
  auto block = [&local](int col, int fg) {
    local.SetColour(fg, 0);
    local.Locate(22, col);
    local.PutChar(kShade);
  };
  local.SetColour(14, 0);
  local.Locate(22, 36);
  local.Print(std::string(39, static_cast<char>(kShade)));
  for (int col = 36; col <= 74; ++col) {
    PollOnce();
    node_.Pause(0.05);
    block(col, 14);
    block(col - 1, 9);
  }
  for (int col = 74; col >= 36; --col) {
    PollOnce();
    node_.Pause(0.05);
    block(col, 14);
  }
  PollOnce();
}

void WaitLoop::PollOnce() {
  auto& st = node_.st;
  auto& term = node_.term;
  st.line.modemInput = term.ReadLineInput();
  if (term.RingIndicator(st.settings.comPort)) {
    if (st.switches.soundOn) node_.sound().PlayMusic(kRingTune);
    if (st.idle.localBusy != 0 || st.idle.altHelpShown) {
      st.idle.screenSaverLocked = false;
      st.idle.altHelpShown = false;
      st.idle.localBusy = 0;
      ReturnToIdle();
    }
    term.ShowLocalNotice("Whoa! A call!");
    while (term.RingIndicator(st.settings.comPort)) {
      st.line.modemInput += term.ReadLineInput();
      node_.Pause(0.05);
    }
    node_.modem().AnswerCall();
  }
  if (st.stats.lines[0] != TodayText(node_.dev.clock)) DayChange();
  if (node_.localKeys().DispatchPlainKey(st.idle.keyPending)) return;
  st.idle.keyPending = node_.ReadKey(true);
  node_.status().ShowClock();
  auto& keys = node_.localKeys();
  if (keys.MousePresent() && keys.MouseGetState().buttons != 0) node_.session().LocalLogon();
  node_.events().CheckEvents();
}

void WaitLoop::DayChange() {
  auto& st = node_.st;
  const std::string today = TodayText(node_.dev.clock);
  st.stats.bbs1CallsToday = 0;
  st.stats.bbs2CallsToday = 0;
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
  node_.status().Draw();
  node_.term.local().SetColour(14, 0);
  if (!st.switches.callerOnline) node_.modem().InitModem();
}

void WaitLoop::ScreenSaver() {
  auto& st = node_.st;
  auto& term = node_.term;
  auto& keys = node_.localKeys();
  while (true) {
    term.local().SetColour(7, 0);
    st.line.receiveArmed = false;
    if (node_.Carrier()) return;
    node_.EnableTrap(trap::kF6, false);
    st.idle.localBusy = -1;
    term.local().Clear();
    term.local().ShowCursor(false);
    const bool mouse = keys.MousePresent();
    const host::MouseState start = mouse ? keys.MouseGetState() : host::MouseState{};
    while (!node_.keys.KeyWaiting() && st.idle.localBusy != 0) {
      if (mouse) {
        const auto now = keys.MouseGetState();
        if (now.buttons != 0 || now.col != start.col || now.row != start.row) break;
      }
      PollOnce();
      if (st.idle.localBusy == 0) break;
      node_.Pause(0.05);
    }
    const std::string key = node_.ReadKey(false);
    if (!key.empty()) st.idle.keyPending = key;
    if (st.idle.screenSaverLocked && st.idle.localBusy != 0) {
      term.local().Locate(23, 1);
      std::string entry;
      term.InputField("Enter Password:", 15, 0, entry, 20, 15, 1, true);
      const bool ok = common::CheckPassword(node_.config, entry);
      entry.assign(entry.size(), '\0');
      if (!ok) continue;
    }
    break;
  }
  st.idle.localBusy = 0;
  st.idle.screenSaverTicks = 0;
  node_.EnableTrap(trap::kF6, true);
  ReturnToIdle();
}

}  // namespace quorven::frontend
