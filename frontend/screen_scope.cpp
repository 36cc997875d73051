// The table of local screens and what entering and leaving each one switches.
#include "frontend/screen_scope.h"

#include "frontend/line/local_keys.h"
#include "frontend/line/wait_loop.h"
#include "frontend/node.h"

namespace quorven::frontend {

namespace {

struct ScreenRow {
  LocalScreen screen;
  int firstTrap;  // the traps held off while the screen shows (0: none)
  int lastTrap;
  LocalBusy busy;  // LocalBusy while the screen shows (kOff: left as it is)
  bool screenActive;
  bool helpShown;
  bool receiveOff;       // the serial receive event disarmed at entry
  bool timerOff;         // the caller inactivity timer switched off at entry
  double settleSeconds;  // a pause between putting the traps back and the way back
  WayBack back;
};

constexpr ScreenRow kScreens[] = {
    {LocalScreen::kLocalLogon, trap::kF1, trap::kF8, LocalBusy::kHeld, true, false, true, false,
     0.0, WayBack::kIdle},
    {LocalScreen::kAltHelp, trap::kAltC, trap::kUnused21, LocalBusy::kOff, false, true, false,
     false, 0.05, WayBack::kIdle},
    {LocalScreen::kScreenSaver, trap::kF6, trap::kF6, LocalBusy::kScreenSaver, false, false, true,
     false, 0.0, WayBack::kIdle},
    {LocalScreen::kChat, trap::kAltC, trap::kAltC, LocalBusy::kOff, false, false, false, true, 0.0,
     WayBack::kCaller},
    {LocalScreen::kEventEditor, 0, 0, LocalBusy::kOff, false, false, true, false, 0.0,
     WayBack::kCaller},
    {LocalScreen::kConfigScreen, 0, 0, LocalBusy::kOff, true, false, true, true, 0.0,
     WayBack::kCaller},
};

const ScreenRow& RowOf(LocalScreen screen) {
  for (const auto& row : kScreens) {
    if (row.screen == screen) return row;
  }
  return kScreens[0];
}

}  // namespace

ScreenScope::ScreenScope(Node& node, LocalScreen screen) : node_(node), screen_(screen) {
  const ScreenRow& row = RowOf(screen_);
  auto& idle = node_.st.idle;
  for (int t = 0; t < 32; ++t) trapsBefore_[t] = node_.keys.Enabled(t);
  screenActiveBefore_ = idle.localScreenActive;
  if (row.receiveOff) node_.st.line.receiveArmed = false;
  if (row.timerOff) node_.TimerOff();
  if (row.screenActive) idle.localScreenActive = true;
  if (row.helpShown) idle.altHelpShown = true;
  if (row.firstTrap != 0) node_.EnableTraps(row.firstTrap, row.lastTrap, false);
  if (row.busy != LocalBusy::kOff) idle.localBusy = row.busy;
}

ScreenScope::~ScreenScope() {
  if (inside_) Restore();
}

void ScreenScope::Restore() {
  const ScreenRow& row = RowOf(screen_);
  auto& idle = node_.st.idle;
  inside_ = false;
  if (row.helpShown) idle.altHelpShown = false;
  if (row.firstTrap != 0) {
    for (int t = row.firstTrap; t <= row.lastTrap; ++t) node_.EnableTrap(t, trapsBefore_[t]);
  }
  if (row.busy != LocalBusy::kOff) idle.localBusy = LocalBusy::kOff;
  if (row.screenActive) idle.localScreenActive = screenActiveBefore_;
}

void ScreenScope::Leave() {
  if (!inside_) return;
  Restore();
  const ScreenRow& row = RowOf(screen_);
  if (row.settleSeconds > 0) node_.Pause(row.settleSeconds);
  if (row.back == WayBack::kIdle) node_.loop().ReturnToIdle();
}

SessionReadsLine::SessionReadsLine(Node& node) : node_(node) {
  node_.st.line.receiveArmed = false;
  node_.HoldLine(true);
  node_.term.callerSession = true;
}

SessionReadsLine::~SessionReadsLine() {
  node_.term.callerSession = false;
  node_.HoldLine(false);
  try {
    if (node_.Carrier()) node_.st.line.receiveArmed = false;
  } catch (...) {
    // The line cannot say: the event stays off rather than take a caller's bytes.
    node_.st.line.receiveArmed = false;
  }
}

}  // namespace quorven::frontend
