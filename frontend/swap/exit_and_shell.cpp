// The sysop's exit and the DOS shell.
#include "frontend/swap/exit_and_shell.h"

#include "common/display/display_file.h"
#include "common/program_exit.h"
#include "frontend/caller/caller_session.h"
#include "frontend/events/events.h"
#include "frontend/line/call_log.h"
#include "frontend/line/modem_control.h"
#include "frontend/line/stats_file.h"
#include "frontend/line/wait_loop.h"
#include "frontend/node.h"
#include "frontend/startup/startup.h"
#include "frontend/swap/child_program.h"
#include "frontend/texts.h"

namespace quorven::frontend {

namespace {
constexpr char kShellTitle[] = " Dos Shell-Type EXIT to return                                    ";
constexpr char kShellNotice[] = "Sysop has shelled to dos, please standbye...";
constexpr char kKeepDtr[] = ",DT";
}  // namespace

template <typename Pred>
std::string ExitAndShell::WaitLocalKey(Pred keepWaiting) {
  while (keepWaiting()) {
    std::string key = node_.ReadKey(true);
    if (!key.empty()) return key;
    node_.Pause(0.2);
  }
  return std::string();
}

bool ExitAndShell::ConfirmExitWithCaller() {
  auto& st = node_.st;
  auto& term = node_.term;
  term.ShowLocalNotice("Carrier Detected, Exit? y/N");
  // Asked while the caller is on and someone can answer: a caller who leaves meanwhile
  // leaves nothing to ask about, and with nobody at the console (headless, the sysop
  // detached - quit-after-call set for a board that ended with the caller still on)
  // the caller keeps the line, as with N, instead of the node waiting for ever.
  const std::string leave =
      WaitLocalKey([this] { return node_.Carrier() && !node_.dev.console.Headless(); });
  if (leave.empty() && !node_.Carrier()) return true;
  if (leave == "N" || leave == "\r" || leave.empty()) {
    node_.session().ShowCallerMenu();
    return false;
  }
  if (leave != "Y") return true;
  term.ShowLocalNotice("Hangup Line? N/y");
  const std::string hangUp = WaitLocalKey([this] { return node_.Carrier(); });
  if (hangUp == "N" || hangUp == "\r") {
    // With DT the port keeps DTR raised when the program ends, so the caller stays
    // connected; the reopen itself must not drop it either.
    st.switches.callerOnline = true;
    st.line.comSpec += kKeepDtr;
    node_.dev.line.Reopen(st.line.comSpec);
  }
  return true;
}

void ExitAndShell::Exit() {
  auto& st = node_.st;
  if (node_.Carrier()) {
    if (!ConfirmExitWithCaller()) return;
    NoteEnding(node_, call_end::kSysop);
  }
  node_.term.local().Clear();
  st.line.receiveArmed = false;
  node_.events().SaveStatsAndEvents();
  node_.startup().ClearRunningMarker();
  auto& screen = node_.dev.screen;
  screen.SetImage(st.startup.savedDosScreen);
  screen.SetCursor(st.startup.savedCursorRow, st.startup.savedCursorCol);
  screen.SetCursorVisible(true);
  // The closing lines are printed by the program's entry once the terminal is back.
  throw common::ProgramExit{255, true};
}

void ExitAndShell::DosShell() {
  auto& st = node_.st;
  auto& term = node_.term;
  auto& dev = node_.dev;
  if (node_.NoLocalTerminal()) return;
  st.idle.screenSaverTicks = 0;
  node_.events().SaveStatsAndEvents();
  if (node_.Carrier()) {
    term.Say(14, 1, kShellNotice, 0);
    savedScreen_ = dev.screen.Image();
    savedRow_ = dev.screen.cursorRow();
    savedCol_ = dev.screen.cursorCol();
  } else {
    // Callers get a busy line during the shell.
    node_.modem().SendCommand(st.settings.modemOffhook);
  }
  auto& local = term.local();
  local.Clear();
  local.Locate(1, 1);
  local.SetColour(14, 1);
  local.Print(std::string(texts::kProductTitle) + " " + kShellTitle);
  local.NewLine();
  local.SetColour(14, 0);
  term.Present();

  host::ChildRequest request;
  request.argv = {dev.shell};
  request.env = NodeEnvironment(st.startup.nodeNumber, SpeedDigits(st.settings.maxBaud),
                                dev.line.DevicePath());
  request.workingDirectory = dev.home.string();
  dev.console.Suspend();
  request.terminalPath = dev.console.ChildTerminal();
  struct Resume {
    host::Console& console;
    ~Resume() { console.Resume(); }
  };
  {
    Resume resume{dev.console};
    RunChildProgram(node_, request, "the DOS shell");
  }

  term.ReturnHome();
  node_.modem().SendCommand(st.settings.modemHangup);
  node_.Pause(0.2);
  node_.ReadKey(false);
  node_.statsFile().Load();
  node_.events().LoadEvents();
  node_.startup().Initialise();
  node_.Pause(0.3);
  RestoreWhatTheSysopWasDoing();
}

void ExitAndShell::RestoreWhatTheSysopWasDoing() {
  auto& st = node_.st;
  auto& screen = node_.dev.screen;
  if (st.chatLogOpen) {
    screen.SetImage(savedScreen_);
    screen.SetCursor(savedRow_, savedCol_);
    screen.SetCursorVisible(true);
  } else if (st.idle.localScreenActive) {
    const std::string& menu = st.displayFiles.menu;
    if (!menu.empty() && node_.term.FileExists(menu)) {
      common::ShowDisplayFile(node_.term, menu);
    } else {
      node_.session().DrawLocalLogonBox();
    }
  } else if (node_.Carrier()) {
    node_.session().ShowCallerMenu();
  }
}

}  // namespace quorven::frontend
