// The sysop's keys: the trap keys and their handlers, the plain keys that PollOnce
// dispatches, the Alt-key help screen and the mouse tests.
#include "frontend/line/local_keys.h"

#include "common/pc_colour.h"
#include "common/text.h"
#include "frontend/caller/caller_session.h"
#include "frontend/chat/chat.h"
#include "frontend/configscreen/config_screen.h"
#include "frontend/events/events.h"
#include "frontend/line/call_log.h"
#include "frontend/line/modem_control.h"
#include "frontend/line/status_screen.h"
#include "frontend/line/wait_loop.h"
#include "frontend/node.h"
#include "frontend/screen_scope.h"
#include "frontend/swap/exit_and_shell.h"
#include "frontend/texts.h"

namespace quorven::frontend {

namespace {

using namespace common::colour;

// Holds the letter itself; Classify converts it to a scan code when it compares.
struct AltTrap {
  char letter;
  int trap;
};
constexpr AltTrap kAltTraps[] = {{'C', trap::kAltC}, {'H', trap::kAltH}, {'X', trap::kAltX},
                                 {'Z', trap::kAltZ}, {'D', trap::kAltD}, {'Q', trap::kAltQ},
                                 {'O', trap::kAltO}};

struct TrapBinding {
  int trap;
  void (LocalKeys::*handler)();
};
// A new Alt key needs a row here and one in kAltTraps: that table turns the key into a trap
// number, this one gives the number its handler.
constexpr TrapBinding kTrapBindings[] = {
    {trap::kF1, &LocalKeys::ToggleBbs1},
    {trap::kF2, &LocalKeys::ToggleBbs2},
    {trap::kF3, &LocalKeys::RefreshAtNextStep},
    {trap::kF4, &LocalKeys::ToggleSound},
    {trap::kF5, &LocalKeys::ToggleKeyword},
    {trap::kF6, &LocalKeys::BlankScreen},
    {trap::kF7, &LocalKeys::ToggleChatPager},
    {trap::kScrollLock, &LocalKeys::ToggleChatPager},
    {trap::kAltC, &LocalKeys::Chat},
    {trap::kAltH, &LocalKeys::HangUpCaller},
    {trap::kAltX, &LocalKeys::Exit},
    {trap::kAltZ, &LocalKeys::AltHelpScreen},
    {trap::kAltD, &LocalKeys::DosShell},
    {trap::kAltQ, &LocalKeys::ToggleQuitAfterCall},
    {trap::kAltO, &LocalKeys::ToggleOffHook},
};

// A plain key and its action; an action returns true when it ends PollOnce.
struct PlainKey {
  char key;
  bool (LocalKeys::*action)();
};
// The letters are matched exactly, so 'q' finds no row where 'Q' does. H and G share one action.
constexpr PlainKey kPlainKeys[] = {
    {'Q', &LocalKeys::KeyQuit},    {' ', &LocalKeys::KeyLocalLogon}, {'A', &LocalKeys::KeyAnswer},
    {'B', &LocalKeys::KeyBbsDown}, {'D', &LocalKeys::KeyDosShell},   {'E', &LocalKeys::KeyEvents},
    {'H', &LocalKeys::KeyHangUp},  {'G', &LocalKeys::KeyHangUp},     {'I', &LocalKeys::KeyInit},
    {'O', &LocalKeys::KeyOffHook}, {'R', &LocalKeys::KeyRefresh},    {'S', &LocalKeys::KeyConfig},
};

// The help screen's texts, in the order drawn; a null text is the 35-character rule.
struct HelpLine {
  int row;
  int col;
  int fg;
  const char* text;
};
// Later entries are drawn over earlier ones. Row 20 is first printed whole from column 25, which
// puts <RETURN> at column 32, where the last entry prints it again in white.
constexpr HelpLine kHelpLines[] = {
    {6, 24, kLightCyan, texts::kProductTitle},
    {8, 28, kYellow, "<ALT>-Key Usage:"},
    {9, 21, kLightRed, nullptr},
    {10, 21, kWhite, "<ALT>-C  Enter Chat-Mode"},
    {11, 21, kWhite, "<ALT>-D  DosShell"},
    {12, 21, kWhite, "<ALT>-H  Hang up user"},
    {13, 21, kWhite, "<ALT>-O  Modem offhook after user logs off"},
    {14, 21, kWhite, "<ALT>-Q  Quit after user logs off"},
    {15, 21, kWhite, "<ALT>-X  Exit Program at any time"},
    {16, 21, kWhite, "<ALT>-Z  Show this screen"},
    {17, 21, kLightRed, nullptr},
    {18, 21, kYellow, "<SPACE> -Local login"},
    {19, 21, kYellow, "<ESC>   -Stop Call."},
    {20, 25, kYellow, " Press <RETURN> to return "},
    {20, 32, kWhite, "<RETURN>"},
};

}  // namespace

int LocalKeys::Classify(const host::KeyEvent& key) {
  // Ordinary typed characters stop here, so a plain H can never raise the Alt-H trap.
  if (!key.extended()) return 0;
  if (!key.alt && key.scan >= host::scan::kF1 && key.scan <= host::scan::kF8) {
    // Scan codes and trap numbers rise together: F3 lies two above F1, giving 2 + 1 = 3.
    return key.scan - host::scan::kF1 + trap::kF1;
  }
  if (!key.alt && key.scan == host::scan::kScrollLock) return trap::kScrollLock;
  if (key.alt) {
    for (const auto& t : kAltTraps) {
      if (key.scan == host::LetterScanCode(t.letter)) return t.trap;
    }
  }
  return 0;
}

void LocalKeys::BindTraps() {
  for (const auto& b : kTrapBindings) {
    // The lambda holds its own copy of the member pointer, but also this object's address, so the
    // traps must not fire once the object is gone.
    node_.BindTrap(b.trap, [this, handler = b.handler]() { (this->*handler)(); });
  }
}

bool LocalKeys::DispatchPlainKey(const std::string& key) {
  // Turns away the empty string, for which key[0] would be no real key, and longer strings, which
  // cannot match a one-character row.
  if (key.size() != 1) return false;
  for (const auto& row : kPlainKeys) {
    if (key[0] == row.key) return (this->*row.action)();
  }
  return false;
}

void LocalKeys::At(int row, int col, int fg, int bg, std::string_view text) {
  node_.term.local().PrintAt(row, col, fg, bg, text);
}

bool LocalKeys::MayRedraw() {
  return !node_.Carrier() && !node_.st.idle.localScreenActive;
}

// Function keys.

void LocalKeys::ToggleBbs(bool& enabled, StatusScreen::Field field) {
  auto& sw = node_.st.switches;
  // ModemActivity takes newly arrived bytes only in kOff. While this is kHeld it passes them over,
  // unless an earlier response is still stored.
  node_.st.idle.localBusy = LocalBusy::kHeld;
  enabled = !enabled;
  // `enabled` refers to one of the two switches read here, so it has to be flipped first.
  // Switching off the second board gives 1; switching either back on gives 0, even if key B had
  // set the mode.
  sw.bbsDownMode = (!sw.bbs1Enabled && !sw.bbs2Enabled) ? 1 : 0;
  // Only the drawing is held back; the switches have already changed and take effect during a call
  // too.
  if (!MayRedraw()) return;
  node_.status().DrawField(field, StatusScreen::Look::kFunctionKey);
  node_.status().DrawField(StatusScreen::Field::kMode, StatusScreen::Look::kFunctionKey);
}

void LocalKeys::ToggleBbs1() {
  ToggleBbs(node_.st.switches.bbs1Enabled, StatusScreen::Field::kBbs1);
}
void LocalKeys::ToggleBbs2() {
  ToggleBbs(node_.st.switches.bbs2Enabled, StatusScreen::Field::kBbs2);
}
void LocalKeys::RefreshAtNextStep() {
  // Leaves an R in place of any key already pending, so KeyRefresh does the redrawing from the key
  // dispatch and not inside the trap handler.
  node_.st.idle.keyPending = "R";
}

void LocalKeys::ToggleSound() {
  auto& sw = node_.st.switches;
  node_.st.idle.localBusy = LocalBusy::kHeld;
  sw.soundOn = !sw.soundOn;
  if (MayRedraw())
    node_.status().DrawField(StatusScreen::Field::kSound, StatusScreen::Look::kScreen);
}

void LocalKeys::ToggleKeyword() {
  node_.session().ToggleKeywordAccess();
}
void LocalKeys::BlankScreen() {
  node_.loop().ScreenSaver();
}

void LocalKeys::ToggleChatPager() {
  auto& sw = node_.st.switches;
  // Releases the hold that the board and sound toggles set, so ModemActivity takes new bytes
  // again.
  node_.st.idle.localBusy = LocalBusy::kOff;
  sw.chatPagerOn = !sw.chatPagerOn;
  if (!node_.Carrier()) {
    node_.status().DrawField(StatusScreen::Field::kChatPager, StatusScreen::Look::kScreen);
  }
}

// Alt keys.

void LocalKeys::Chat() {
  node_.chat().ChatSession();
}
void LocalKeys::HangUpCaller() {
  // The cause is named before the line goes down; without it the log would say the caller hung up.
  NoteEnding(node_, call_end::kSysop);
  node_.modem().HangUpCaller();
}
void LocalKeys::Exit() {
  node_.exitShell().Exit();
}
void LocalKeys::DosShell() {
  node_.exitShell().DosShell();
}
void LocalKeys::ToggleQuitAfterCall() {
  // Changes the flag alone and leaves the call running; a second press takes the request back.
  node_.st.switches.quitAfterCall = !node_.st.switches.quitAfterCall;
}
void LocalKeys::ToggleOffHook() {
  // Also just a request: InitModem clears it and sends the off-hook command. Pressing the key
  // again before then cancels it.
  node_.st.switches.offHookPending = !node_.st.switches.offHookPending;
}

// Plain keys of the idle screen.

bool LocalKeys::KeyQuit() {
  node_.exitShell().Exit();
  return false;
}

bool LocalKeys::KeyLocalLogon() {
  node_.session().LocalLogon();
  return false;
}

bool LocalKeys::KeyAnswer() {
  // Holds the poll for the whole call: it comes back after the caller session ends, or once Escape
  // or the last try gives up on a carrier.
  node_.modem().AnswerCall();
  return false;
}

bool LocalKeys::KeyBbsDown() {
  auto& sw = node_.st.switches;
  // This is the state F1 and F2 leave once both boards are off. Clearing the mode alone would
  // leave no board enabled, so B switches both on again.
  if (!sw.bbs1Enabled && !sw.bbs2Enabled && sw.bbsDownMode == 1) {
    sw.bbs1Enabled = sw.bbs2Enabled = true;
    sw.bbsDownMode = 0;
    node_.loop().ReturnToIdle();
    return false;
  }
  // In the other states B flips the mode and leaves the board switches as they are, so the mode
  // can be on while a board is still enabled.
  sw.bbsDownMode = sw.bbsDownMode == 1 ? 0 : 1;
  auto& status = node_.status();
  // Intercept is written even over a caller's screen; BBSDown only on a free screen.
  if (sw.bbsDownMode == 0 && (sw.bbs1Enabled || sw.bbs2Enabled)) {
    status.DrawField(StatusScreen::Field::kMode, StatusScreen::Look::kModeKey);
  }
  if (MayRedraw()) status.DrawField(StatusScreen::Field::kMode, StatusScreen::Look::kModeKey);
  return false;
}

bool LocalKeys::KeyDosShell() {
  node_.exitShell().DosShell();
  return false;
}

bool LocalKeys::KeyEvents() {
  node_.events().EventEditor();
  return false;
}

bool LocalKeys::KeyHangUp() {
  std::string next = node_.ReadKey(true);
  // A key read at this point is kept for after the hang-up; an empty read leaves keyPending as it
  // was.
  if (!next.empty()) node_.st.idle.keyPending = std::move(next);
  node_.modem().HangUpFromIdle();
  return true;
}

bool LocalKeys::KeyInit() {
  node_.modem().InitModem();
  return false;
}

bool LocalKeys::KeyOffHook() {
  node_.modem().TakeOffHook();
  return true;
}

bool LocalKeys::KeyRefresh() {
  node_.dev.console.RedrawAll();
  node_.loop().ReturnToIdle();
  return false;
}

bool LocalKeys::KeyConfig() {
  node_.configScreen().Show();
  return false;
}

// The Alt-key help screen.

void LocalKeys::AltHelpScreen() {
  auto& st = node_.st;
  // The pauses below run the trap handlers, so Alt-Z can come again while a local screen is up;
  // these tests turn that second call away.
  if (st.idle.localScreenActive || st.idle.altHelpShown || node_.Carrier()) return;
  ScreenScope scope(node_, LocalScreen::kAltHelp);
  DrawAltHelp();
  while (true) {
    if (node_.keys.KeyWaiting()) {
      // Each key replaces the one before it. Return is still pending after the loop, but it has no
      // row in kPlainKeys, so DispatchPlainKey ignores it.
      st.idle.keyPending = node_.ReadKey(true);
      if (st.idle.keyPending == "\r") break;
      // Goes straight back for the next key, so keys typed ahead are used up before the ring is
      // looked at or a pause taken.
      continue;
    }
    // A ring closes the help without a key, so an unattended help screen does not hold up a call.
    if (node_.term.RingIndicator(st.settings.comPort)) break;
    node_.Pause(0.05);
  }
  scope.Leave();
}

void LocalKeys::DrawAltHelp() {
  auto& local = node_.term.local();
  local.SetColour(kLightGrey, kBlack);
  local.Clear();
  node_.Pause(0.05);
  node_.term.DrawLocalFrame(kLightBlue, kLightRed, 4, 18, 18, 50);
  // Drawn from column 21, the 35 characters reach column 55; both null entries use this one
  // string.
  const std::string rule = common::Repeat(196, 35);
  for (const auto& l : kHelpLines) At(l.row, l.col, l.fg, kBlue, l.text != nullptr ? l.text : rule);
}

// The mouse, through the console's mouse reporting.

bool LocalKeys::MousePresent() {
  // LoopMayRest asks this as well: while a mouse is present the wait loop keeps stepping.
  return node_.dev.console.MousePresent();
}

host::MouseState LocalKeys::MouseGetState() {
  return node_.dev.console.Mouse();
}

int LocalKeys::MouseButtons() {
  return node_.dev.console.MouseButtons();
}

}  // namespace quorven::frontend
