// A small program for the console's end-to-end test: it shows a screen with box and
// control-code glyphs, all colours and blinking text through the console that
// OpenConsole picks, echoes the keys and mouse reports it decodes, gives the terminal
// away on "s" (as for a child program), and ends on "q".
//
// Usage: quorven_console_probe keep|restore|headless
//   keep: Finish(true) at the end; restore: Finish(false); headless: OpenConsole(true).
#include <poll.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "e2e/support/probe_screen.h"
#include "host/terminal/open_console.h"

namespace {

using quorven::host::Console;
using quorven::host::KeyEvent;
using quorven::host::MakeAttr;
using quorven::host::MouseState;
using quorven::host::ScreenBuffer;
namespace scan = quorven::host::scan;

using quorven::e2e::kProbeKeysRow;
using quorven::e2e::kProbeMouseRow;
using quorven::e2e::ProbeScreen;
using quorven::e2e::WriteText;
constexpr int kIdleLimitMs = 20'000;

std::string KeyName(const KeyEvent& k) {
  struct Named {
    std::uint8_t scan;
    const char* name;
  };
  static constexpr Named kNames[] = {
      {scan::kUp, "Up"},       {scan::kDown, "Down"},     {scan::kLeft, "Left"},
      {scan::kRight, "Right"}, {scan::kHome, "Home"},     {scan::kEnd, "End"},
      {scan::kPageUp, "PgUp"}, {scan::kPageDown, "PgDn"}, {scan::kInsert, "Ins"},
      {scan::kDelete, "Del"},
  };
  if (!k.extended()) {
    if (k.ch == 27) return "Esc";
    if (k.ch == 13) return "Enter";
    if (k.ch == 8) return "BS";
    if (k.ch > 32 && k.ch < 127) return std::string(1, static_cast<char>(k.ch));
    return "#" + std::to_string(k.ch);
  }
  std::string prefix = k.alt ? "Alt-" : "";
  if (k.scan >= scan::kF1 && k.scan < scan::kF1 + 10) {
    return prefix + "F" + std::to_string(k.scan - scan::kF1 + 1);
  }
  for (const Named& n : kNames) {
    if (n.scan == k.scan) return prefix + n.name;
  }
  for (char c = 'A'; c <= 'Z'; ++c) {
    if (k.alt && quorven::host::LetterScanCode(c) == k.scan) return prefix + c;
  }
  return prefix + "scan" + std::to_string(k.scan);
}

// Gives the terminal away as for a child program that asks for Enter.
void RunPretendChild(Console& console) {
  console.Suspend();
  std::fputs("child: press Enter\n", stdout);
  std::fflush(stdout);
  int c = 0;
  while ((c = std::getchar()) != EOF && c != '\n') {
  }
  console.Resume();
}

int Run(Console& console, bool keep) {
  ScreenBuffer screen = ProbeScreen(console.MousePresent());
  console.Present(screen);
  std::string keys = "Keys:";
  MouseState shownMouse = console.Mouse();
  int idleMs = 0;
  while (idleMs < kIdleLimitMs) {
    pollfd p{console.InputFd(), POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) {
      idleMs += 100;
      continue;
    }
    idleMs = 0;
    while (auto key = console.PollKey()) {
      if (*key == KeyEvent::Char('q')) {
        console.Finish(keep, screen);
        return 0;
      }
      if (*key == KeyEvent::Char('s')) {
        RunPretendChild(console);
        continue;
      }
      keys += " " + KeyName(*key);
      WriteText(screen, kProbeKeysRow, 1, keys.substr(0, ScreenBuffer::kCols), MakeAttr(7, 0));
    }
    const MouseState m = console.Mouse();
    if (m.buttons != shownMouse.buttons || m.col != shownMouse.col || m.row != shownMouse.row) {
      shownMouse = m;
      const std::string text = "Mouse " + std::to_string(m.buttons) + " at " +
                               std::to_string(m.col) + "," + std::to_string(m.row) + "   ";
      WriteText(screen, kProbeMouseRow, 1, text, MakeAttr(7, 0));
    }
    console.Present(screen);
  }
  console.Finish(keep, screen);
  return 3;  // nobody pressed "q"
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "keep";
  auto console = quorven::host::terminal::OpenConsole(mode == "headless");
  if (console->InputFd() < 0) {
    console->Present(ProbeScreen(false));  // shows nothing
    return 0;
  }
  return Run(*console, mode == "keep");
}
