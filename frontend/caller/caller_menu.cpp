// What the caller is shown in the menu: the menu display file or the built-in menu,
// the offline notice for a disabled board, and the time-out notice with its hang-up.
#include "common/display/display_file.h"
#include "common/text.h"
#include "frontend/caller/caller_session.h"
#include "frontend/line/call_log.h"
#include "frontend/line/modem_control.h"
#include "frontend/node.h"
#include "frontend/texts.h"

namespace quorven::frontend {

namespace {

// Draws the caller's menu and the notices that interrupt it. ShowCallerMenu sends the sysop's
// display file if there is one to show and otherwise falls back to ShowBuiltInMenu.
// ShowOfflineNotice ends by drawing the menu again, while InactivityTimeout ends the call and
// leaves it to the menu loop to find the carrier gone.
struct MenuLine {
  int fg;
  std::string text;
  int newline;
};

constexpr std::uint8_t kDoubleRule = 205;

}  // namespace

void CallerSession::ShowCallerMenu() {
  auto& term = node_.term;
  const std::string& menu = node_.st.displayFiles.menu;
  if (!Shows(menu)) {
    ShowBuiltInMenu();
    return;
  }
  common::SendDisplayFile(term, menu);
  term.CursorTo(24, 1);
  term.Say(15, 0, ">", 0);
  term.CursorTo(24, 2);
}

void CallerSession::ShowBuiltInMenu() {
  auto& term = node_.term;
  const auto& s = node_.st.settings;
  const std::string rule = common::Repeat(kDoubleRule, 22);
  std::vector<MenuLine> lines = {
      {15, "Available options are:", 1},
      {15, rule, 1},
      {15, "1) ", 0},
      {14, " Log Into " + s.bbs1Name, 1},
      {15, "2) ", 0},
      {14, " Log Into " + s.bbs2Name, 1},
      {15, "C) ", 0},
      {14, " Chat Page", 1},
  };
  // ChoiceDoor makes the same test before it runs the door, so the option is listed only when it
  // can work.
  if (Exists(texts::kDoorBatch)) {
    lines.push_back({15, "D) ", 0});
    lines.push_back({14, " " + s.doorName, 1});
  }
  lines.push_back({15, "H) ", 0});
  lines.push_back({14, " Hang up", 1});
  // Going back makes sense only when a display file exists; without one this list is itself the
  // menu.
  if (Shows(node_.st.displayFiles.menu)) {
    lines.push_back({15, "<CR> ", 0});
    lines.push_back({14, "Go back to menu", 1});
  }
  lines.push_back({15, rule, 1});

  term.ClearScreen();
  term.CursorTo(5, 1);
  for (const auto& line : lines) term.Say(line.fg, 0, line.text, line.newline);
  // The chat hint is printed on the local screen alone, so the caller does not see it. With all
  // options listed the closing rule falls on row 13, which leaves row 15 free.
  auto& local = term.local();
  local.SetColour(15, 0);
  local.Locate(15, 1);
  local.Print("<ALT>-C ");
  local.SetColour(14, 0);
  local.Locate(15, 10);
  local.Print("Break Into Chat");
  term.Say(15, 0, "", 1);
  term.Say(15, 0, "Your Choice? ", 0);
}

void CallerSession::ShowOfflineNotice() {
  auto& term = node_.term;
  const auto& st = node_.st;
  // Without a carrier, as in a logon at the console, the built-in text is shown even if the
  // display file exists.
  if (Shows(st.displayFiles.offline) && node_.Carrier()) {
    common::SendDisplayFile(term, st.displayFiles.offline);
  } else {
    term.Say(14, 0, "", 1);
    term.Say(14, 0, texts::kOfflineNotice, 1);
    term.Say(15, 0, "      -" + st.settings.sysopName, 1);
  }
  node_.Pause(4.0);
  ShowCallerMenu();
  // A key pressed during the four-second pause is read and dropped here, so that it is not taken
  // as a menu choice.
  node_.ReadKey(false);
}

void CallerSession::InactivityTimeout() {
  auto& term = node_.term;
  const auto& st = node_.st;
  // Stopped first, so the time-out cannot run out again while the notice is being shown.
  node_.TimerOff();
  NoteEnding(node_, call_end::kTimeout);
  term.RingBell(3);
  if (Shows(st.displayFiles.timeout)) {
    common::SendDisplayFile(term, st.displayFiles.timeout);
  } else {
    term.local().Clear();
    term.CursorTo(15, 20);
    term.Say(15, 0, "You have timed out...", 1);
    term.CursorTo(16, 20);
    term.Say(15, 0, "Please try your call again later!", 1);
  }
  term.CursorTo(22, 1);
  // The modem gets its hang-up command and a second to act on it before the port is opened anew.
  term.SendToLine(st.settings.modemHangup, true);
  node_.Pause(1.0);
  // Re-opening the port drops DTR, which ends the call; the menu loop then finds the
  // carrier gone.
  node_.modem().InitModem();
}

}  // namespace quorven::frontend
