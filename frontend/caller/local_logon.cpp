// The sysop's logon at the console: the line is taken off hook, the menu file or the
// logon box is shown, and a key or mouse button picks a bulletin board (speed 0).
#include <functional>

#include "common/display/display_file.h"
#include "common/pc_colour.h"
#include "frontend/caller/caller_session.h"
#include "frontend/line/local_keys.h"
#include "frontend/line/wait_loop.h"
#include "frontend/node.h"
#include "frontend/screen_scope.h"
#include "frontend/texts.h"

namespace quorven::frontend {

namespace {

// Lets the console pick a board or quit while the line is kept off hook. LocalLogon arms a timer
// that only raises a flag, draws the menu, then polls keyboard and mouse and runs the matching
// row's action. An action returning true, or the raised flag, ends the loop, and both ways out
// share the clean-up at the end.
constexpr char kLocalSpeed[] = "0";

void At(common::LocalScreen& local, int row, int col, int fg, std::string_view text) {
  local.PrintAt(row, col, fg, common::colour::kBlue, text);
}

}  // namespace

void CallerSession::DrawLocalLogonBox() {
  auto& term = node_.term;
  auto& local = term.local();
  const auto& s = node_.st.settings;
  local.Clear();
  term.DrawLocalFrame(0, 14, 12, 18, 8, 40);
  At(local, 13, 22, 11, texts::kProductTitle);
  At(local, 13, 36, 11, "Local Logon ");
  At(local, 15, 22, 15, " 1) " + s.bbs1Name);
  At(local, 16, 22, 14, " 2) " + s.bbs2Name);
  At(local, 17, 22, 12, " Q) Quit");
}

void CallerSession::LocalLogon() {
  auto& st = node_.st;
  auto& term = node_.term;
  // Leaves before anything is changed: the line is not taken off hook and no timer is armed.
  if (node_.NoLocalTerminal()) return;
  st.session.localLogonTimedOut = false;
  ScreenScope scope(node_, LocalScreen::kLocalLogon);
  node_.ArmTimer(st.settings.userTimeout, [this]() {
    node_.TimerOff();
    node_.st.session.localLogonTimedOut = true;
  });
  term.local().Clear();
  term.SendToLine(st.settings.modemOffhook, true);
  if (Shows(st.displayFiles.menu)) {
    term.local().Clear();
    term.local().SetColour(7, 0);
    common::ShowDisplayFile(term, st.displayFiles.menu);
  } else {
    DrawLocalLogonBox();
  }

  auto board = [this, &st](const char* batch) {
    // batch is captured by value because the parameter is gone once board returns, while the
    // action runs later from the table.
    return [this, &st, batch]() {
      RunBatch({batch, st.startup.nodeNumber, kLocalSpeed});
      return true;
    };
  };
  const auto leave = []() { return true; };
  const auto quit = [this, &st]() {
    // Read before ReturnToIdle and set again afterwards, so a pending off-hook request outlasts
    // the return to idle.
    const bool offHook = st.switches.offHookPending;
    node_.loop().ReturnToIdle();
    if (offHook) st.switches.offHookPending = true;
    return true;
  };
  const struct {
    const char* key;
    std::function<bool()> action;  // true: leave the logon
  } keys[] = {
      {"1", board(texts::kBbs1Batch)},
      {"F", board(texts::kBbs1Batch)},
      {"2", board(texts::kBbs2Batch)},
      {"3", leave},
      {"4", leave},
      {"H", quit},
      {"Q", quit},
      {"G", quit},
      {"\x1b", quit},
      {"?",
       [this]() {
         DrawLocalLogonBox();
         return false;
       }},
  };

  bool done = false;
  while (!done && !st.session.localLogonTimedOut) {
    node_.Pause(0.2);
    // The timer can fire during the pause; without this second check a key pressed just then would
    // still start a board.
    if (st.session.localLogonTimedOut) break;
    std::string key = node_.ReadKey(true);
    auto& lk = node_.localKeys();
    if (lk.MousePresent()) {
      const int buttons = lk.MouseButtons();
      // The button value becomes a digit and replaces any key from the same pass: 1 and 2 start
      // the boards, 3 and 4 just leave.
      if (buttons != 0) key = std::to_string(buttons);
    }
    for (const auto& row : keys) {
      if (key == row.key) {
        done = row.action();
        break;
      }
    }
  }

  // The result is dropped on purpose, so a leftover key does not reach the next reader.
  node_.ReadKey(false);
  node_.TimerOff();
  scope.Leave();
}

}  // namespace quorven::frontend
