// TerminalConsole: ncursesw on the given descriptors (newterm, so it works on any
// terminal device, a pseudo-terminal included) for output only; ncurses never reads a key.
#include "host/terminal/terminal_console.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <term.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/cp437.h"
#include "host/error.h"
#include "host/signals.h"
#include "host/terminal/last_screen.h"
#include "host/terminal/pc_colors.h"
#include "host/terminal/terminal_input.h"

namespace quorven::host::terminal {

namespace {

// xterm's mouse reporting: button presses and releases (1000), reported in SGR form (1006);
// while asked for, every move as well (1003).
constexpr char kMouseOn[] = "\x1b[?1000h\x1b[?1006h";
constexpr char kMouseOff[] = "\x1b[?1006l\x1b[?1000l";
constexpr char kMotionOn[] = "\x1b[?1003h";
constexpr char kMotionOff[] = "\x1b[?1003l";

// Wide characters need a UTF-8 character type; the user's locale when it is one.
void UseUtf8Locale() {
  if (std::setlocale(LC_CTYPE, "") != nullptr && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) {
    return;
  }
  std::setlocale(LC_CTYPE, "C.UTF-8");
}

ColorMode ChooseColorMode() {
  if (!has_colors() || start_color() == ERR) return ColorMode::kMono;
  if (COLORS >= 16 && COLOR_PAIRS > PairCount(ColorMode::kSixteen)) return ColorMode::kSixteen;
  if (COLORS >= 8 && COLOR_PAIRS > PairCount(ColorMode::kEight)) return ColorMode::kEight;
  return ColorMode::kMono;
}

void InitPairs(ColorMode mode) {
  for (int pair = 1; pair <= PairCount(mode); ++pair) {
    const PairColors c = PairColorsOf(mode, pair);
    init_pair(static_cast<short>(pair), static_cast<short>(c.fg), static_cast<short>(c.bg));
  }
}

// Whether the terminfo entry in use has the string capability `name`, not empty.
bool HasStringCapability(const char* name) {
  const char* value = tigetstr(const_cast<char*>(name));
  // ncurses marks a capability that is not a string with (char*)-1.
  return value != nullptr &&
         value != reinterpret_cast<char*>(-1) &&  // NOLINT(performance-no-int-to-ptr)
         value[0] != '\0';
}

// Whether the terminal reports the mouse in xterm's way (its terminfo names a mouse key).
bool TerminalHasMouse() {
  return HasStringCapability("kmous");
}

// What keeps the terminal from drawing the screen, or empty when nothing does: a type the
// terminfo database does not know, or one that cannot move the cursor (TERM=dumb, as an
// editor's shell buffer has), on which nothing could be drawn in its place.
std::string TerminalUnusable(int fd) {
  const char* term = std::getenv("TERM");
  const std::string name = term != nullptr ? term : "(none)";
  int err = 0;
  if (setupterm(nullptr, fd, &err) != OK) return "unknown terminal type " + name;
  const bool moves = HasStringCapability("cup");
  del_curterm(cur_term);
  return moves ? "" : "terminal type " + name + " cannot move the cursor";
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno != EINTR) {
      return;
    }
  }
}

}  // namespace

class TerminalConsole::Impl {
 public:
  Impl(int inFd, int outFd);
  ~Impl();

  TerminalInput input;
  bool mousePresent = false;

  void Present(const ScreenBuffer& screen);
  void ReportMotion(bool on);
  void Suspend();
  void Resume();
  void Finish(bool keepLastScreen, const ScreenBuffer& last);
  void RedrawAll() { fullRedraw_ = true; }
  // Whether the terminal has gone: hung up, its input ended, or its output failing.
  bool Gone();
  bool lossTaken = false;

 private:
  void Open();
  void SetMouse(bool on);
  void FollowTerminalSize();
  std::int64_t lastSizeCheckMs_ = -1000;
  int drawnRows_ = 0;  // the terminal's size at the last full drawing
  int drawnCols_ = 0;
  std::uint64_t presentedVersion_ = ~std::uint64_t{0};
  void DrawCell(int row, int col, const Cell& cell);
  void Close();

  int outFd_;
  FILE* outFile_ = nullptr;
  FILE* inFile_ = nullptr;
  SCREEN* screen_ = nullptr;
  ColorMode mode_ = ColorMode::kMono;
  bool suspended_ = false;
  bool finished_ = false;
  bool motion_ = false;
  bool fullRedraw_ = true;
  bool gone_ = false;
  int cursorShown_ = -1;
  std::array<Cell, ScreenBuffer::kRows * ScreenBuffer::kCols> shown_{};
  ScreenBuffer lastPresented_;  // what a child program finds on the terminal
};

TerminalConsole::Impl::Impl(int inFd, int outFd) : input(inFd), outFd_(outFd) {
  UseUtf8Locale();
  // Private copies for the screen library, which no child program inherits.
  const int outDup = fcntl(outFd, F_DUPFD_CLOEXEC, 0);
  const int inDup = fcntl(inFd, F_DUPFD_CLOEXEC, 0);
  outFile_ = outDup >= 0 ? fdopen(outDup, "w") : nullptr;
  inFile_ = inDup >= 0 ? fdopen(inDup, "r") : nullptr;
  if (outFile_ == nullptr || inFile_ == nullptr) {
    if (outFile_ == nullptr && outDup >= 0) close(outDup);
    if (inFile_ == nullptr && inDup >= 0) close(inDup);
    Close();
    throw HostError(code::kDeviceUnavailable, "console: cannot use the terminal");
  }
  // Asked first on its own: newterm leaks memory when it fails on an unknown type.
  std::string unusable = TerminalUnusable(outFd);
  if (unusable.empty() && (screen_ = newterm(nullptr, outFile_, inFile_)) == nullptr) {
    const char* term = std::getenv("TERM");
    unusable = std::string("unknown terminal type ") + (term ? term : "(none)");
  }
  if (!unusable.empty()) {
    Close();
    throw HostError(code::kDeviceUnavailable, "console: " + unusable);
  }
  Open();
}

TerminalConsole::Impl::~Impl() {
  if (!finished_) Finish(false, ScreenBuffer{});
}

void TerminalConsole::Impl::Open() {
  set_term(screen_);
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  typeahead(-1);  // ncurses must not look at the input: the decoder owns it
  scrollok(stdscr, FALSE);
  mode_ = ChooseColorMode();
  InitPairs(mode_);
  mousePresent = TerminalHasMouse();
  refresh();
  SetMouse(true);
}

void TerminalConsole::Impl::SetMouse(bool on) {
  if (!mousePresent) return;
  fflush(outFile_);
  if (on) {
    WriteAll(outFd_, motion_ ? std::string(kMouseOn) + kMotionOn : kMouseOn);
  } else {
    WriteAll(outFd_, motion_ ? std::string(kMotionOff) + kMouseOff : kMouseOff);
  }
}

void TerminalConsole::Impl::ReportMotion(bool on) {
  if (on == motion_) return;
  motion_ = on;
  // A child program that has the terminal gets it without; Resume asks again.
  if (!mousePresent || suspended_ || finished_) return;
  fflush(outFile_);
  WriteAll(outFd_, on ? kMotionOn : kMotionOff);
}

void TerminalConsole::Impl::FollowTerminalSize() {
  // A resize is looked for twice a second, not at every redraw of an idle screen.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::int64_t nowMs = static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
  if (!fullRedraw_ && nowMs - lastSizeCheckMs_ < 500) return;
  lastSizeCheckMs_ = nowMs;
  winsize ws{};
  if (ioctl(outFd_, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return;
  if (ws.ws_row != LINES || ws.ws_col != COLS) resizeterm(ws.ws_row, ws.ws_col);
  // Compared with the size last drawn, not with the library's: its own resize handler
  // may have followed the terminal already. Cells lost outside a smaller window are
  // drawn again when it grows, so any change draws everything.
  if (LINES != drawnRows_ || COLS != drawnCols_) {
    drawnRows_ = LINES;
    drawnCols_ = COLS;
    fullRedraw_ = true;
  }
}

void TerminalConsole::Impl::DrawCell(int row, int col, const Cell& cell) {
  const CellLook look = LookOf(mode_, cell.attr);
  attr_t attrs = A_NORMAL;
  if (look.bold) attrs |= A_BOLD;
  if (look.blink) attrs |= A_BLINK;
  if (look.reverse) attrs |= A_REVERSE;
  const wchar_t text[2] = {look.blank ? L' ' : static_cast<wchar_t>(Cp437ToUnicode(cell.ch)),
                           L'\0'};
  cchar_t cc;
  setcchar(&cc, text, attrs, static_cast<short>(look.pair), nullptr);
  mvwadd_wch(stdscr, row - 1, col - 1, &cc);
}

bool TerminalConsole::Impl::Gone() {
  if (!gone_ && (HangUpSeen() || !input.open() || (outFile_ != nullptr && ferror(outFile_) != 0)))
    gone_ = true;
  return gone_;
}

void TerminalConsole::Impl::Present(const ScreenBuffer& screen) {
  if (suspended_ || finished_ || Gone()) return;
  FollowTerminalSize();
  // An unchanged screen costs nothing: most presents of an idle node change nothing.
  if (!fullRedraw_ && screen.version() == presentedVersion_) return;
  presentedVersion_ = screen.version();
  lastPresented_ = screen;
  const int rows = std::min(LINES, ScreenBuffer::kRows);
  const int cols = std::min(COLS, ScreenBuffer::kCols);
  for (int row = 1; row <= rows; ++row) {
    for (int col = 1; col <= cols; ++col) {
      const Cell& cell = screen.At(row, col);
      Cell& shown = shown_[(row - 1) * ScreenBuffer::kCols + (col - 1)];
      if (!fullRedraw_ && cell == shown) continue;
      DrawCell(row, col, cell);
      shown = cell;
    }
  }
  const int visible = screen.cursorVisible() ? 1 : 0;
  if (visible != cursorShown_) {
    curs_set(visible);
    cursorShown_ = visible;
  }
  wmove(stdscr, std::min(screen.cursorRow(), rows) - 1, std::min(screen.cursorCol(), cols) - 1);
  if (fullRedraw_) clearok(curscr, TRUE);
  fullRedraw_ = false;
  refresh();
}

void TerminalConsole::Impl::Suspend() {
  if (suspended_ || finished_ || Gone()) return;
  SetMouse(false);
  endwin();
  // The child finds the screen as the program left it, with the cursor where it stood,
  // as a program started from DOS did on the same screen.
  fflush(outFile_);
  WriteAll(outFd_, "\x1b[H\x1b[2J" + LastScreenText(lastPresented_, mode_) + "\x1b[" +
                       std::to_string(lastPresented_.cursorRow()) + ";" +
                       std::to_string(lastPresented_.cursorCol()) + "H");
  suspended_ = true;
}

void TerminalConsole::Impl::Resume() {
  if (!suspended_ || finished_) return;
  suspended_ = false;
  if (Gone()) return;
  reset_prog_mode();
  refresh();
  input.Reset();
  fullRedraw_ = true;
  cursorShown_ = -1;
  SetMouse(true);
}

void TerminalConsole::Impl::Finish(bool keepLastScreen, const ScreenBuffer& last) {
  if (finished_) return;
  finished_ = true;
  if (Gone()) {
    // Nobody is there to see the terminal restored.
    Close();
    return;
  }
  if (!suspended_) {
    SetMouse(false);
    curs_set(1);
    endwin();
  }
  fflush(outFile_);
  if (keepLastScreen) WriteAll(outFd_, LastScreenText(last, mode_));
  Close();
}

void TerminalConsole::Impl::Close() {
  if (screen_ != nullptr) {
    delscreen(screen_);
    screen_ = nullptr;
  }
  if (outFile_ != nullptr) fclose(outFile_);
  if (inFile_ != nullptr) fclose(inFile_);
  outFile_ = nullptr;
  inFile_ = nullptr;
}

TerminalConsole::TerminalConsole(int inFd, int outFd)
    : impl_(std::make_unique<Impl>(inFd, outFd)) {}

TerminalConsole::~TerminalConsole() = default;

std::optional<KeyEvent> TerminalConsole::PollKey() {
  return impl_->input.Next();
}
bool TerminalConsole::MousePresent() {
  if (impl_->mousePresent) impl_->input.ResetMouse();
  return impl_->mousePresent;
}
MouseState TerminalConsole::Mouse() {
  return impl_->input.Mouse();
}
int TerminalConsole::MouseButtons() {
  return impl_->input.MouseButtons();
}
void TerminalConsole::ReportMouseMotion(bool on) {
  impl_->ReportMotion(on);
}
void TerminalConsole::RedrawAll() {
  impl_->RedrawAll();
}

void TerminalConsole::Present(const ScreenBuffer& screen) {
  impl_->Present(screen);
}
int TerminalConsole::InputFd() const {
  return impl_->input.fd();
}
void TerminalConsole::Suspend() {
  impl_->Suspend();
}
void TerminalConsole::Resume() {
  impl_->Resume();
}
void TerminalConsole::Finish(bool keepLastScreen, const ScreenBuffer& last) {
  impl_->Finish(keepLastScreen, last);
}
bool TerminalConsole::TakeLoss() {
  if (impl_->lossTaken || !impl_->Gone()) return false;
  impl_->lossTaken = true;
  return true;
}

bool TerminalConsole::Headless() const {
  return impl_->Gone();
}

}  // namespace quorven::host::terminal
