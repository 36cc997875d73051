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

#include "host/terminal/open_console.h"

namespace {

using quorven::host::Console;
using quorven::host::KeyEvent;
using quorven::host::MakeAttr;
using quorven::host::MouseState;
using quorven::host::ScreenBuffer;
namespace scan = quorven::host::scan;

constexpr int kKeysRow = 20;
constexpr int kMouseRow = 22;
constexpr int kIdleLimitMs = 20'000;

void Write(ScreenBuffer& s, int row, int col, std::string_view text, std::uint8_t attr) {
  for (char c : text) s.Put(row, col++, static_cast<std::uint8_t>(c), attr);
}

void DrawBox(ScreenBuffer& s, int top, int left, int height, int width) {
  const std::uint8_t attr = MakeAttr(15, 0);
  for (int col = left + 1; col < left + width - 1; ++col) {
    s.Put(top, col, 0xCD, attr);
    s.Put(top + height - 1, col, 0xCD, attr);
  }
  for (int row = top + 1; row < top + height - 1; ++row) {
    s.Put(row, left, 0xBA, attr);
    s.Put(row, left + width - 1, 0xBA, attr);
  }
  s.Put(top, left, 0xC9, attr);
  s.Put(top, left + width - 1, 0xBB, attr);
  s.Put(top + height - 1, left, 0xC8, attr);
  s.Put(top + height - 1, left + width - 1, 0xBC, attr);
}

void DrawScreen(ScreenBuffer& s, bool mouse) {
  s.Clear();
  for (int col = 1; col <= ScreenBuffer::kCols; ++col) s.Put(1, col, ' ', MakeAttr(14, 1));
  Write(s, 1, 1, "Quorven console probe", MakeAttr(14, 1));
  DrawBox(s, 3, 2, 5, 20);
  Write(s, 5, 4, "boxed", MakeAttr(11, 0));
  for (int c = 1; c <= 31; ++c) s.Put(9, c, static_cast<std::uint8_t>(c), MakeAttr(7, 0));
  s.Put(9, 33, 127, MakeAttr(7, 0));
  for (int fg = 0; fg < 16; ++fg) {
    s.Put(11, 1 + fg, static_cast<std::uint8_t>('A' + fg), MakeAttr(fg, fg == 0 ? 7 : 0));
  }
  for (int bg = 0; bg < 8; ++bg)
    s.Put(12, 1 + bg, static_cast<std::uint8_t>('0' + bg), MakeAttr(15, bg));
  Write(s, 13, 1, "Blinking", MakeAttr(12, 0, true));
  Write(s, kKeysRow, 1, "Keys:", MakeAttr(7, 0));
  Write(s, kMouseRow, 1, mouse ? "Mouse present" : "No mouse", MakeAttr(7, 0));
  s.SetCursor(24, 10);
}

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
  ScreenBuffer screen;
  DrawScreen(screen, console.MousePresent());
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
      Write(screen, kKeysRow, 1, keys.substr(0, ScreenBuffer::kCols), MakeAttr(7, 0));
    }
    const MouseState m = console.Mouse();
    if (m.buttons != shownMouse.buttons || m.col != shownMouse.col || m.row != shownMouse.row) {
      shownMouse = m;
      const std::string text = "Mouse " + std::to_string(m.buttons) + " at " +
                               std::to_string(m.col) + "," + std::to_string(m.row) + "   ";
      Write(screen, kMouseRow, 1, text, MakeAttr(7, 0));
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
    ScreenBuffer screen;
    DrawScreen(screen, false);
    console->Present(screen);  // shows nothing
    return 0;
  }
  return Run(*console, mode == "keep");
}
