#include "frontend/line/local_keys.h"

#include <functional>

#include "common/text.h"
#include "frontend/caller/caller_session.h"
#include "frontend/chat/chat.h"
#include "frontend/configscreen/config_screen.h"
#include "frontend/events/events.h"
#include "frontend/line/modem_control.h"
#include "frontend/line/wait_loop.h"
#include "frontend/node.h"
#include "frontend/swap/exit_and_shell.h"
#include "frontend/texts.h"

namespace quorven::frontend {

namespace {

struct AltTrap {
  char letter;
  int trap;
};
constexpr AltTrap kAltTraps[] = {{'C', trap::kAltC}, {'H', trap::kAltH}, {'X', trap::kAltX},
                                 {'Z', trap::kAltZ}, {'D', trap::kAltD}, {'Q', trap::kAltQ},
                                 {'O', trap::kAltO}};

struct Label {
  int row;
  int col;
  int fg;
  const char* text;
};

void At(common::LocalScreen& local, int row, int col, int fg, int bg, std::string_view text) {
  local.SetColour(fg, bg);
  local.Locate(row, col);
  local.Print(text);
}

}  // namespace

int LocalKeys::Classify(const host::KeyEvent& key) {
  if (!key.extended()) return 0;
  if (!key.alt && key.scan >= host::scan::kF1 && key.scan <= host::scan::kF8) {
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
  Node& n = node_;
  auto& st = n.st;
  auto redrawAllowed = [&n]() { return !n.Carrier() && !n.st.idle.localScreenActive; };
  auto drawMode = [&n]() {
    auto& local = n.term.local();
    if (n.st.switches.bbsDownMode == 0) {
      At(local, 12, 41, 10, 1, "Intercept ");
    } else {
      At(local, 12, 41, 14, 1, "BBSDown  ");
    }
  };
  auto toggleBbs = [&n, redrawAllowed, drawMode](bool& enabled, int row, const char* number) {
    n.st.idle.localBusy = 1;
    enabled = !enabled;
    n.st.switches.bbsDownMode = (!n.st.switches.bbs1Enabled && !n.st.switches.bbs2Enabled) ? 1 : 0;
    if (!redrawAllowed()) return;
    auto& local = n.term.local();
    if (enabled) {
      At(local, row, 11, 14, 1, std::string("Disable BBS #") + number + " ");
    } else {
      At(local, row, 11, 12, 1, std::string("Enable BBS #") + number + " ");
    }
    drawMode();
  };
  n.BindTrap(1, [&st, toggleBbs]() { toggleBbs(st.switches.bbs1Enabled, 14, "1"); });
  n.BindTrap(2, [&st, toggleBbs]() { toggleBbs(st.switches.bbs2Enabled, 15, "2"); });
  n.BindTrap(3, [&st]() { st.idle.keyPending = "R"; });
  n.BindTrap(4, [&n, redrawAllowed]() {
    n.st.idle.localBusy = 1;
    n.st.switches.soundOn = !n.st.switches.soundOn;
    if (redrawAllowed()) At(n.term.local(), 14, 67, 14, 1, n.st.switches.soundOn ? "On " : "Off");
  });
  n.BindTrap(5, [&n]() { n.session().ToggleKeywordAccess(); });
  n.BindTrap(6, [&n]() { n.loop().ScreenSaver(); });
  auto chatPager = [&n]() {
    n.st.idle.localBusy = 0;
    n.st.switches.chatPagerOn = !n.st.switches.chatPagerOn;
    if (!n.Carrier()) At(n.term.local(), 14, 47, 14, 1, n.st.switches.chatPagerOn ? "On " : "Off");
  };
  n.BindTrap(trap::kF7, chatPager);
  n.BindTrap(trap::kScrollLock, chatPager);
  n.BindTrap(trap::kAltC, [&n]() { n.chat().ChatSession(); });
  n.BindTrap(trap::kAltH, [&n]() { n.modem().HangUpCaller(); });
  n.BindTrap(trap::kAltX, [&n]() { n.exitShell().Exit(); });
  n.BindTrap(trap::kAltZ, [this]() { AltHelpScreen(); });
  n.BindTrap(trap::kAltD, [&n]() { n.exitShell().DosShell(); });
  n.BindTrap(trap::kAltQ, [&st]() { st.switches.quitAfterCall = !st.switches.quitAfterCall; });
  n.BindTrap(trap::kAltO, [&st]() { st.switches.offHookPending = !st.switches.offHookPending; });
}

bool LocalKeys::DispatchPlainKey(const std::string& key) {
  Node& n = node_;
  auto& sw = n.st.switches;
  using Action = std::function<bool()>;
  auto run = [](std::function<void()> f) {
    return Action([f]() {
      f();
      return false;
    });
  };
  const auto hangUp = Action([&n]() {
    n.st.idle.keyPending = n.ReadKey(true);
    n.modem().HangUpFromIdle();
    return true;
  });
  const struct {
    const char* key;
    Action action;
  } table[] = {
      {"Q", run([&n]() { n.exitShell().Exit(); })},
      {" ", run([&n]() { n.session().LocalLogon(); })},
      {"A", run([&n]() { n.modem().AnswerCall(); })},
      {"B", run([&n, &sw]() {
         if (!sw.bbs1Enabled && !sw.bbs2Enabled && sw.bbsDownMode == 1) {
           sw.bbs1Enabled = sw.bbs2Enabled = true;
           sw.bbsDownMode = 0;
           n.loop().ReturnToIdle();
           return;
         }
         sw.bbsDownMode = sw.bbsDownMode == 1 ? 0 : 1;
         auto& local = n.term.local();
         if (sw.bbsDownMode == 0 && (sw.bbs1Enabled || sw.bbs2Enabled)) At(local, 12, 41, 10, 1, "Intercept");
         if (!n.Carrier() && !n.st.idle.localScreenActive) {
           if (sw.bbsDownMode == 1) {
             At(local, 12, 41, 14, 1, "BBSDown   ");
           } else {
             At(local, 12, 41, 10, 1, "Intercept");
           }
         }
       })},
      {"D", run([&n]() { n.exitShell().DosShell(); })},
      {"E", run([&n]() { n.events().EventEditor(); })},
      {"H", hangUp},
      {"G", hangUp},
      {"I", run([&n]() { n.modem().InitModem(); })},
      {"O", Action([&n]() {
         n.modem().TakeOffHook();
         return true;
       })},
      {"R", run([&n]() { n.loop().ReturnToIdle(); })},
      {"S", run([&n]() { n.configScreen().Show(); })},
  };
  for (const auto& row : table) {
    if (key == row.key) return row.action();
  }
  return false;
}

void LocalKeys::AltHelpScreen() {
  Node& n = node_;
  auto& st = n.st;
  if (st.idle.localScreenActive || st.idle.altHelpShown || n.Carrier()) return;
  st.idle.altHelpShown = true;
  auto& term = n.term;
  auto& local = term.local();
  local.SetColour(7, 0);
  local.Clear();
  n.Pause(0.05);
  term.DrawLocalFrame(9, 12, 4, 18, 18, 50);
  const std::string rule = common::Repeat(196, 35);
  const Label lines[] = {
      {6, 24, 11, texts::kProductTitle},
      {8, 28, 14, "<ALT>-Key Usage:"},
      {9, 21, 12, rule.c_str()},
      {10, 21, 15, "<ALT>-C  Enter Chat-Mode"},
      {11, 21, 15, "<ALT>-D  DosShell"},
      {12, 21, 15, "<ALT>-H  Hang up user"},
      {13, 21, 15, "<ALT>-O  Modem offhook after user logs off"},
      {14, 21, 15, "<ALT>-Q  Quit after user logs off"},
      {15, 21, 15, "<ALT>-X  Exit Program at any time"},
      {16, 21, 15, "<ALT>-Z  Show this screen"},
      {17, 21, 12, rule.c_str()},
      {18, 21, 14, "<SPACE> -Local login"},
      {19, 21, 14, "<ESC>   -Stop Call."},
      {20, 25, 14, " Press <RETURN> to return "},
      {20, 32, 15, "<RETURN>"},
  };
  for (const auto& l : lines) At(local, l.row, l.col, l.fg, 1, l.text);
  n.EnableTraps(trap::kAltC, trap::kUnused21, false);
  while (true) {
    if (n.keys.KeyWaiting()) {
      st.idle.keyPending = n.ReadKey(true);
      if (st.idle.keyPending == "\r") break;
      continue;
    }
    if (term.RingIndicator(st.settings.comPort)) break;
    n.Pause(0.05);
  }
  st.idle.altHelpShown = false;
  n.EnableTraps(trap::kAltC, trap::kUnused21, true);
  n.Pause(0.05);
  n.loop().ReturnToIdle();
}

bool LocalKeys::MousePresent() { return node_.dev.console.MousePresent(); }

host::MouseState LocalKeys::MouseGetState() { return node_.dev.console.Mouse(); }

}  // namespace quorven::frontend
