// The pseudo-terminal side (forkpty, non-blocking reads, waits in poll) and the
// emulator side (libvterm's screen layer) of PtyScreen.
#include "e2e/support/pty_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "e2e/support/csi_guard.h"

// Starts a program on a pseudo-terminal and lets a test see its screen as a terminal would show
// it. Output goes from the master descriptor through ReadAvailable and Feed, where CsiGuard
// filters it, into libvterm, whose grid Cell and the text methods read back. Keys travel the other
// way through WriteAll. No thread runs in the background: the emulator follows the program's
// output only while a method reads it, so the waits are loops over ReadAvailable. master_ becomes
// -1 once the terminal is closed, and exit_ is set once the child is reaped.
extern char** environ;

namespace quorven::e2e {

namespace {

// PC colours keep blue in bit 0 and red in bit 2, ANSI colours the reverse, so the table swaps
// these two bits: 1 becomes 4 and 3 becomes 6.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // the mapping is its own inverse
constexpr int kPollSliceMs = 20;

void AppendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Returns the palette index, -1 for the terminal's default colour or -2 for RGB. The default is
// tested first, because a default colour can carry an index or RGB value as well.
int ColorIndex(const VTermColor& c, bool isFg) {
  if (isFg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return -2;  // a direct RGB colour
}

std::vector<std::string> BuildEnvironment(const LaunchOptions& o) {
  std::vector<std::string> env;
  auto removed = [&](std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('='));
    // TERM is set from o.term below. Inherited LINES and COLUMNS could override the window size
    // given to forkpty in programs that trust them, such as those using ncurses.
    if (name == "TERM" || name == "LINES" || name == "COLUMNS") return true;
    for (const auto& u : o.unsetEnv) {
      if (name == u) return true;
    }
    // Dropping inherited names that o.env sets keeps the old value from standing before the new
    // one in the list.
    for (const auto& [k, v] : o.env) {
      if (name == k) return true;
    }
    return false;
  };
  for (char** e = environ; o.inheritEnv && *e != nullptr; ++e) {
    if (!removed(*e)) env.emplace_back(*e);
  }
  env.push_back("TERM=" + o.term);
  for (const auto& [k, v] : o.env) env.push_back(k + "=" + v);
  return env;
}

// The search is done here, before the fork, because execve does not look in PATH. It uses the
// test's own PATH, not the one prepared for the child.
std::string ResolveProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    const size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    // An empty PATH entry means the current directory: "/usr/bin::/bin" tries /usr/bin, then ".",
    // then /bin.
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  throw std::runtime_error("program not found in PATH: " + name);
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (auto& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

}  // namespace

int PcToPalette(int pc) {
  // The low three bits are mapped and the brightness bit is kept: PC 9 gives 4 + 8 = 12, and
  // PaletteToPc turns 12 back into 9.
  return kPcToAnsi[pc & 7] + (pc & 8);
}

int PaletteToPc(int index) {
  if (index < 0 || index > 15) return -1;
  return kPcToAnsi[index & 7] + (index & 8);
}

int ScreenCell::pcFg() const {
  const int pc = PaletteToPc(fg);
  if (pc < 0) return -1;
  // Bold on a dark colour counts as its bright form: palette 4 with bold is PC 1, reported as 9.
  // Default and RGB foregrounds have already returned -1.
  return bold && pc < 8 ? pc + 8 : pc;
}

int ScreenCell::pcBg() const {
  return PaletteToPc(bg);
}

// The guard lives as long as the terminal because a control sequence may be split between two
// reads. Freeing vt also frees the screen that belongs to it.
struct PtyScreen::Emulator {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  CsiGuard guard;
  std::string filtered;

  ~Emulator() {
    if (vt != nullptr) vterm_free(vt);
  }
};

PtyScreen::PtyScreen(const LaunchOptions& options)
    : rows_(options.rows),
      cols_(options.cols),
      answerQueries_(options.answerQueries),
      emu_(std::make_unique<Emulator>()) {
  if (options.argv.empty()) throw std::runtime_error("PtyScreen: no program given");
  std::vector<std::string> env = BuildEnvironment(options);
  std::vector<std::string> argv = options.argv;
  const std::string program = ResolveProgram(argv[0]);
  std::vector<char*> envp = Pointers(env);
  std::vector<char*> argp = Pointers(argv);
  const char* dir = options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str();

  emu_->vt = vterm_new(rows_, cols_);
  vterm_set_utf8(emu_->vt, options.utf8 ? 1 : 0);
  emu_->screen = vterm_obtain_screen(emu_->vt);
  vterm_screen_enable_altscreen(emu_->screen, 1);
  // libvterm keeps the pointer to this table, so it must be static.
  static const VTermScreenCallbacks kCallbacks = [] {
    VTermScreenCallbacks c{};
    c.settermprop = [](VTermProp prop, VTermValue* val, void* user) -> int {
      auto* self = static_cast<PtyScreen*>(user);
      if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = val->boolean != 0;
      if (prop == VTERM_PROP_ALTSCREEN) self->altScreen_ = val->boolean != 0;
      return 1;
    };
    return c;
  }();
  // The emulator keeps this as its user pointer, so the object must stay at its address. The
  // callbacks are set before the reset so that the properties the reset reports reach the members.
  vterm_screen_set_callbacks(emu_->screen, &kCallbacks, this);
  vterm_screen_reset(emu_->screen, 1);
  vterm_output_set_callback(
      emu_->vt,
      [](const char* s, size_t len, void* user) {
        auto* self = static_cast<PtyScreen*>(user);
        // libvterm sends key codes and its replies to the program's queries through the same
        // callback. keyInFlight_ tells them apart, so keys get through even when answerQueries_ is
        // off.
        if (self->keyInFlight_ || self->answerQueries_) self->WriteAll({s, len});
      },
      this);

  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows_);
  ws.ws_col = static_cast<unsigned short>(cols_);
  // forkpty makes the child a session and group leader with the terminal as its standard streams,
  // which is why Kill can address the group as -pid_.
  pid_ = forkpty(&master_, nullptr, nullptr, &ws);
  if (pid_ < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
  if (pid_ == 0) {
    // The child: only async-signal-safe calls from here on.
    if (dir != nullptr && chdir(dir) != 0) _exit(126);
    execve(program.c_str(), argp.data(), envp.data());
    _exit(127);
  }
  // Non-blocking mode lets ReadAvailable read until nothing is left and lets WriteAll notice a
  // full input queue.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Programs started later must not inherit the master, or closing it in HangUp would not hang up
  // the terminal.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  lastOutput_ = std::chrono::steady_clock::now();
}

void PtyScreen::Resize(int rows, int cols) {
  Pump();  // what was written for the old size lands on the old size
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(emu_->vt, rows, cols);
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  // The kernel tells the foreground process group about a changed size with SIGWINCH; the emulator
  // was resized first, so redrawn output meets the new size.
  if (master_ >= 0) ioctl(master_, TIOCSWINSZ, &ws);
}

// Closing the master makes the kernel hang up the terminal. Later writes do nothing, while the
// waits still notice the program's end.
void PtyScreen::HangUp() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

PtyScreen::~PtyScreen() {
  Kill();
  if (master_ >= 0) close(master_);
}

void PtyScreen::Kill() {
  // After the child has been reaped its number may be reused, so no signal may be sent.
  if (exit_ || pid_ <= 0) return;
  kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  exit_ = ExitStatus{-1, SIGKILL};
}

// A write may take only part of the bytes, so the loop continues with the rest. If ReadAvailable
// closes the master meanwhile, the loop ends and the remainder is discarded.
void PtyScreen::WriteAll(std::string_view bytes) {
  while (!bytes.empty() && master_ >= 0) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      // The program is not reading: read its output meanwhile so neither side blocks.
      pollfd p{master_, POLLOUT, 0};
      poll(&p, 1, kPollSliceMs);
      ReadAvailable(0);
    } else if (n < 0 && errno != EINTR) {
      return;  // the terminal is gone (the program ended)
    }
  }
}

void PtyScreen::Send(std::string_view bytes) {
  WriteAll(bytes);
}

// Keys go through libvterm instead of fixed strings, so their codes follow the modes the program
// has set, such as application cursor keys.
void PtyScreen::Press(Key key) {
  static constexpr VTermKey kKeys[] = {
      VTERM_KEY_NONE,  // function keys are numbered below
      VTERM_KEY_UP,    VTERM_KEY_DOWN,   VTERM_KEY_LEFT,      VTERM_KEY_RIGHT, VTERM_KEY_HOME,
      VTERM_KEY_END,   VTERM_KEY_PAGEUP, VTERM_KEY_PAGEDOWN,  VTERM_KEY_INS,   VTERM_KEY_DEL,
      VTERM_KEY_ENTER, VTERM_KEY_ESCAPE, VTERM_KEY_BACKSPACE, VTERM_KEY_TAB,
  };
  const int k = static_cast<int>(key);
  const int fkeys = static_cast<int>(Key::kF10) + 1;
  // The key right after Key::kF10 has k equal to fkeys and so takes kKeys[1], the up arrow. The
  // table must therefore keep the order of Key.
  const VTermKey vk =
      k < fkeys ? static_cast<VTermKey>(VTERM_KEY_FUNCTION(k + 1)) : kKeys[k - fkeys + 1];
  keyInFlight_ = true;
  vterm_keyboard_key(emu_->vt, vk, VTERM_MOD_NONE);
  keyInFlight_ = false;
}

void PtyScreen::PressAlt(char letter) {
  const char bytes[2] = {'\x1b', letter};
  Send({bytes, 2});
}

// Sends an SGR mouse report with the coordinates as given: Click(0, 5, 3, true) sends ESC
// [<0;5;3M, and a release ends in "m" instead.
void PtyScreen::Click(int button, int col, int row, bool press) {
  Send("\x1b[<" + std::to_string(button) + ";" + std::to_string(col) + ";" + std::to_string(row) +
       (press ? "M" : "m"));
}

void PtyScreen::Feed(std::string_view bytes) {
  // The raw bytes are kept before filtering, so CountInOutput also finds sequences that the guard
  // withholds from the emulator.
  output_.append(bytes);
  emu_->filtered.clear();
  emu_->guard.Filter(bytes, emu_->filtered);
  vterm_input_write(emu_->vt, emu_->filtered.data(), emu_->filtered.size());
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(emu_->vt), &pos);
  cursorRow_ = pos.row;
  cursorCol_ = pos.col;
  lastOutput_ = std::chrono::steady_clock::now();
}

void PtyScreen::ReadAvailable(int waitMs) {
  if (master_ < 0) {
    // With no terminal left, poll only sleeps; without it a waiting loop would spin until its
    // deadline.
    if (waitMs > 0) poll(nullptr, 0, waitMs);
    CheckExit();
    return;
  }
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, waitMs) > 0) {
    char buf[8192];
    for (;;) {
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0) {
        Feed({buf, static_cast<size_t>(n)});
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // On Linux, reading the master fails with EIO once the last descriptor of the terminal side
      // is closed; EAGAIN only means that nothing is there yet.
      if (n == 0 || (n < 0 && errno != EAGAIN)) {
        close(master_);  // every writer has gone: the program and its children ended
        master_ = -1;
      }
      break;
    }
  }
  CheckExit();
}

void PtyScreen::CheckExit() {
  if (exit_ || pid_ <= 0) return;
  int status = 0;
  // WNOHANG returns at once with 0 while the child still runs, so exit_ stays empty until there is
  // a real status.
  if (waitpid(pid_, &status, WNOHANG) != pid_) return;
  exit_ = WIFEXITED(status) ? ExitStatus{WEXITSTATUS(status), 0}
                            : ExitStatus{-1, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

void PtyScreen::Pump() {
  ReadAvailable(0);
}

// The condition is tested before the deadline, so even a zero timeout gives it one try, and output
// from the last slice is still considered.
bool PtyScreen::WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    ReadAvailable(0);
    if (pred()) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Short slices are needed because a condition may depend on time or on the exit, not just on
    // output. A silent wait of 50 ms sleeps about 20, 20 and 10 ms.
    ReadAvailable(static_cast<int>(std::min<std::int64_t>(left.count(), kPollSliceMs)));
  }
}

bool PtyScreen::WaitForText(std::string_view text, std::chrono::milliseconds timeout) {
  return WaitFor([&] { return Contains(text); }, timeout);
}

bool PtyScreen::WaitForRowText(int row, std::string_view text, std::chrono::milliseconds timeout) {
  return WaitFor([&] { return RowText(row).find(text) != std::string::npos; }, timeout);
}

// The quiet time runs from the last output or, before there is any, from the launch.
bool PtyScreen::WaitQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
  return WaitFor([&] { return std::chrono::steady_clock::now() - lastOutput_ >= quiet; }, timeout);
}

std::optional<ExitStatus> PtyScreen::WaitExit(std::chrono::milliseconds timeout) {
  WaitFor([&] { return exit_.has_value(); }, timeout);
  if (exit_ && master_ >= 0) ReadAvailable(0);  // what it wrote just before it ended
  return exit_;
}

ScreenCell PtyScreen::Cell(int row, int col) const {
  ScreenCell out;
  VTermScreenCell cell;
  const VTermPos pos{row - 1, col - 1};
  // Positions count from 1 here and from 0 in libvterm. One outside the screen gives a default
  // ScreenCell, not an error.
  if (row < 1 || row > rows_ || col < 1 || col > cols_ ||
      vterm_screen_get_cell(emu_->screen, pos, &cell) == 0) {
    return out;
  }
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    // libvterm marks the right half of a double-width character with -1; that cell then reads as a
    // space.
    if (cell.chars[i] == static_cast<std::uint32_t>(-1)) break;
    AppendUtf8(out.text, cell.chars[i]);
  }
  if (out.text.empty()) out.text = " ";
  out.fg = ColorIndex(cell.fg, true);
  out.bg = ColorIndex(cell.bg, false);
  out.bold = cell.attrs.bold != 0;
  out.blink = cell.attrs.blink != 0;
  out.reverse = cell.attrs.reverse != 0;
  out.underline = cell.attrs.underline != 0;
  return out;
}

std::string PtyScreen::RowText(int row) const {
  std::string text;
  for (int col = 1; col <= cols_; ++col) text += CellText(row, col);
  // On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole text is
  // erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string PtyScreen::Text() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row) {
    if (row > 1) text += '\n';
    text += RowText(row);
  }
  return text;
}

// Searches each trimmed row by itself, so text that runs over a row's end is not found, nor are
// trailing blanks.
bool PtyScreen::Contains(std::string_view text) const {
  for (int row = 1; row <= rows_; ++row) {
    if (RowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

bool PtyScreen::ContainsWrapped(std::string_view text) const {
  // The rows are joined at full width without line breaks, so text that starts at the end of one
  // row and goes on at column 1 of the next is one match.
  std::string stream;
  for (int row = 1; row <= rows_; ++row) {
    for (int col = 1; col <= cols_; ++col) stream += CellText(row, col);
  }
  return stream.find(text) != std::string::npos;
}

std::string PtyScreen::Dump() const {
  std::string out = "screen (cursor " + std::to_string(CursorRow()) + "," +
                    std::to_string(CursorCol()) + (cursorVisible_ ? "" : " hidden") +
                    (altScreen_ ? ", alternate screen" : "") + "):\n";
  for (int row = 1; row <= rows_; ++row) {
    char num[16];
    std::snprintf(num, sizeof num, "%2d|", row);
    out += num + RowText(row) + "\n";
  }
  return out;
}

int PtyScreen::CountInOutput(std::string_view bytes) const {
  // An empty search text would match at the same place forever.
  if (bytes.empty()) return 0;
  int count = 0;
  // Matches do not overlap: "aa" in "aaaa" counts 2, as each search starts behind the previous
  // match.
  for (size_t at = output_.find(bytes); at != std::string::npos;
       at = output_.find(bytes, at + bytes.size())) {
    ++count;
  }
  return count;
}

int PtyScreen::droppedSequences() const {
  return emu_->guard.dropped();
}

}  // namespace quorven::e2e
