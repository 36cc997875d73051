// The session's flow: its start, the BBS-down sequence, the menu loop that reads the
// caller's choice and dispatches it through a table, and the end of the session.
#include "frontend/caller/caller_session.h"

#include "common/display/display_file.h"
#include "common/text.h"
#include "frontend/chat/chat.h"
#include "frontend/configscreen/config_screen.h"
#include "frontend/errors/error_handler.h"
#include "frontend/events/events.h"
#include "frontend/line/call_log.h"
#include "frontend/line/modem_control.h"
#include "frontend/line/stats_file.h"
#include "frontend/line/wait_loop.h"
#include "frontend/node.h"
#include "frontend/screen_scope.h"

namespace quorven::frontend {

namespace {
// Takes one online caller from the first carrier check to the end of the call or session. Run
// either plays the BBS-down sequence, which ends the call itself, or shows the menu and hands over
// to MenuLoop. There each MenuPass takes one input and runs the matching table row, whose handler
// answers kStay or kEnd. Handlers share the counters and switches in node_.st, and those that stop
// the inactivity timer must arm it again before the caller is back in the menu.
constexpr int kChatPagesPerSession = 3;
constexpr char kEsc = 27;
}  // namespace

// A choice must match a row exactly; anything else is ignored.
const CallerSession::Choice CallerSession::kChoices[] = {
    {"\r", false, &CallerSession::ChoiceMenu},
    {"K", true, &CallerSession::ChoiceKeyword},
    {"K\r", true, &CallerSession::ChoiceKeyword},  // K and Enter through the built-in modem
    {"K\r\n", true, &CallerSession::ChoiceKeyword},
    {"1", true, &CallerSession::ChoiceBbs1},
    {"1\r", true, &CallerSession::ChoiceBbs1},
    {"2", true, &CallerSession::ChoiceBbs2},
    {"2\r", true, &CallerSession::ChoiceBbs2},
    {"C", true, &CallerSession::ChoiceChat},
    {"C\r", true, &CallerSession::ChoiceChat},
    {"D", false, &CallerSession::ChoiceDoor},
    {"E", false, &CallerSession::ChoiceEvents},
    {"S", false, &CallerSession::ChoiceSetup},
    {"H", true, &CallerSession::ChoiceHangUp},
    {"H\r", true, &CallerSession::ChoiceHangUp},
    {"?", false, &CallerSession::ChoiceBuiltInMenu},
    {"?\r", false, &CallerSession::ChoiceBuiltInMenu},
};

bool CallerSession::Exists(std::string_view dosName) {
  return !dosName.empty() && node_.term.FileExists(dosName);
}

bool CallerSession::Shows(std::string_view displayName) {
  if (!Exists(displayName)) return false;
  if (common::DisplayFileReadable(node_.term, displayName)) return true;
  // emplace reports true only for a name new to the set, so a menu drawn many times still gives
  // one message per file name.
  if (unreadableSaid_.emplace(displayName).second) {
    node_.dev.diagnostics << "quorven: node " << node_.st.startup.nodeNumber << ": " << displayName
                          << " cannot be read as a file; callers get the built-in text"
                          << std::endl;
  }
  return false;
}

void CallerSession::ArmInactivityTimer() {
  node_.ArmTimer(node_.st.settings.userTimeout, [this]() { InactivityTimeout(); });
}

void CallerSession::Run() {
  auto& st = node_.st;
  st.switches.callerOnline = true;
  if (!node_.Carrier()) {
    node_.loop().ReturnToIdle();
    return;
  }
  // A caller already online as the node starts (after a restart, or with /A) was not
  // answered by this run, so the record opens here.
  if (!st.call.open) BeginCall(node_);
  // Named so that it lives until Run returns, covering the BBS-down sequence as well as the menu
  // loop.
  const SessionReadsLine readsLine(node_);
  if (st.switches.bbsDownMode != 0) {
    BbsDownSequence();
    return;
  }
  ArmInactivityTimer();
  node_.term.ClearScreen();
  st.idle.localBusy = LocalBusy::kOff;
  ShowCallerMenu();
  st.session.chatPages = 0;
  st.session.wrongAnswers = 0;
  MenuLoop();
}

void CallerSession::BbsDownSequence() {
  auto& st = node_.st;
  auto& term = node_.term;
  node_.TimerOff();
  NoteEnding(node_, call_end::kBbsDown);
  st.switches.callerOnline = false;
  term.ShowLocalNotice("Transmitting BBSDOWN file");
  // With the carrier gone, even a readable file is passed over for the built-in text.
  if (Shows(st.displayFiles.bbsDown) && node_.Carrier()) {
    common::SendDisplayFile(term, st.displayFiles.bbsDown);
  } else {
    term.ClearScreen();
    term.CursorTo(15, 5);
    term.Say(15, 0, "   Sorry!", 1);
    term.Say(15, 0,
             "   " + st.settings.systemName + " is temporarily down for system maintenance...", 1);
    term.Say(15, 0, "   Please try your call again later...Thank you...", 1);
    term.Say(15, 0, std::string(39, ' ') + st.settings.sysopName, 1);
    node_.Pause(1.0);
  }
  term.CursorTo(22, 1);
  term.RingBell(3);
  // The hang-up string must go out while the line is still open; only then is the line closed and,
  // after a pause, reopened for the next call.
  term.SendToLine(st.settings.modemHangup, true);
  node_.dev.line.Close();
  node_.Pause(1.0);
  node_.dev.line.Open(st.line.comSpec);
  // A call turned away here counts under the first board, and is counted before the statistics are
  // saved.
  CountCall(st.stats.bbs1CallsToday);
  node_.events().SaveStatsAndEvents();
  node_.Pause(1.0);
  node_.loop().ReturnToIdle();
}

void CallerSession::MenuLoop() {
  // Each pass is guarded on its own, not the loop as a whole, and any result other than kStay ends
  // the session.
  while (node_.handler().Guard([this] { return MenuPass(); }) == Next::kStay) {
  }
  EndOfSession();
}

CallerSession::Next CallerSession::MenuPass() {
  auto& st = node_.st;
  // Handlers rely on this check: several return kStay after the carrier is lost or the caller hung
  // up, and the next pass ends the session here.
  if (!node_.Carrier()) return Next::kEnd;
  node_.Pause(0.2);
  st.line.modemInput = common::UpperCase(node_.term.ReadLineInput());
  // The local key is read on every pass but counts only when the line gave nothing, so the
  // caller's input wins when both arrive together.
  st.idle.keyPending = node_.ReadKey(true);
  if (st.line.modemInput.empty()) st.line.modemInput = st.idle.keyPending;
  // Late terminal reports and cursor keys are dropped.
  if (!st.line.modemInput.empty() && st.line.modemInput[0] == kEsc) st.line.modemInput.clear();
  // The choice moves to a local and the shared field is emptied before the handler runs, so no
  // handler finds the old input there. A moved-from string has no guaranteed content, hence the
  // explicit clear.
  const std::string choice = std::move(st.line.modemInput);
  st.line.modemInput.clear();
  // A caller's "k" and Enter arrives here as "K\r" and runs ChoiceKeyword; "K1" read in one pass
  // matches no row and is dropped whole.
  for (const auto& row : kChoices) {
    if (choice != row.text) continue;
    if (row.yellowFirst) node_.term.Say(14, 0, "", 0);
    return (this->*row.action)();
  }
  return Next::kStay;
}

// Returns to idle only when the carrier is gone; a caller still online is left to whoever called
// Run.
void CallerSession::EndOfSession() {
  node_.TimerOff();
  node_.st.idle.keyPending.clear();
  if (!node_.Carrier()) node_.loop().ReturnToIdle();
}

CallerSession::Next CallerSession::ChoiceMenu() {
  ShowCallerMenu();
  return Next::kStay;
}

CallerSession::Next CallerSession::ChoiceBuiltInMenu() {
  ShowBuiltInMenu();
  return Next::kStay;
}

CallerSession::Next CallerSession::ChoiceChat() {
  NoteChoice(node_, "page");
  node_.chat().PageSysop();
  ArmInactivityTimer();
  // The third page ends the session without hanging up; the wait loop then starts a
  // new one for the caller still online.
  return ++node_.st.session.chatPages >= kChatPagesPerSession ? Next::kEnd : Next::kStay;
}

CallerSession::Next CallerSession::ChoiceEvents() {
  // SysopLogin clears remoteSysopOk before asking, so an earlier login never opens the event
  // editor.
  SysopLogin();
  if (node_.st.session.remoteSysopOk) node_.events().EventEditor();
  return Next::kStay;
}

CallerSession::Next CallerSession::ChoiceSetup() {
  auto& st = node_.st;
  node_.term.CursorTo(23, 1);
  // SysopLogin adds one more, so a refused S leaves the count at 2, below the limit of 3, and a
  // second one brings it to 4 and hangs up.
  ++st.session.wrongAnswers;
  SysopLogin();
  if (!st.session.remoteSysopOk) return Next::kStay;
  // Work in the configuration screen may outlast the caller's time-out, which must not fire
  // meanwhile.
  node_.TimerOff();
  node_.configScreen().Show();
  // Back in the menu the caller is timed out again like any other.
  if (node_.Carrier()) ArmInactivityTimer();
  return Next::kStay;
}

CallerSession::Next CallerSession::ChoiceHangUp() {
  auto& st = node_.st;
  st.switches.callerOnline = false;
  st.session.hangUpAsked = true;
  NoteEnding(node_, call_end::kHangUpChoice);
  // Stopped before the goodbye file, so that a long one cannot run into the inactivity time-out.
  node_.TimerOff();
  if (Shows(st.displayFiles.goodbye)) {
    common::SendDisplayFile(node_.term, st.displayFiles.goodbye);
    node_.term.CursorTo(22, 1);
  }
  node_.modem().HangUpCaller();
  return Next::kEnd;
}

}  // namespace quorven::frontend
