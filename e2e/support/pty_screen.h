// End-to-end test support: runs a program in a pseudo-terminal and decodes everything it
// writes with libvterm, a real terminal emulator, so a test can read the screen cell by
// cell, type keys, and wait (bounded, in real time) for what it expects.
//
//   LaunchOptions o;
//   o.argv = {binary, "1"};
//   o.workingDirectory = home;
//   o.env = {{"QUORVEN_TIME_SCALE", "50"}};
//   PtyScreen t(o);
//   ASSERT_TRUE(t.WaitForRowText(12, "Intercept")) << t.Dump();
//   EXPECT_EQ(t.Cell(12, 41).pcFg(), 10);
//   t.Press(Key::kF1);
//   t.PressAlt('x');
//   ASSERT_EQ(t.WaitExit()->code, 255);
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorven::e2e {

using namespace std::chrono_literals;

struct LaunchOptions {
  // argv[0] is the program: a path, or a name looked up in PATH.
  std::vector<std::string> argv;
  // Start from the test's own environment (else from an empty one).
  bool inheritEnv = true;
  // Set in (or replacing in) that environment for the program.
  std::vector<std::pair<std::string, std::string>> env;
  // Names removed from the environment the program gets.
  std::vector<std::string> unsetEnv;
  // Empty: the test's own working directory.
  std::string workingDirectory;
  int rows = 25;
  int cols = 80;
  std::string term = "xterm-256color";
  // Send the emulator's replies to queries (cursor position ESC [6n, device
  // attributes) back to the program, as a real terminal does.
  bool answerQueries = false;
  // The emulator decodes UTF-8; false makes it a byte terminal (one byte, one cell).
  bool utf8 = true;
};

// One screen cell as the emulator holds it. Colours are palette indexes (0-255), or
// -1 for the terminal's default colour.
struct ScreenCell {
  std::string text;  // UTF-8; " " for an empty cell
  int fg = -1;
  int bg = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool underline = false;

  // The PC colour (0-15) shown: palette 0-15 in PC order, bold making 0-7 bright.
  // -1 for a default or a colour outside the 16.
  int pcFg() const;
  int pcBg() const;
};

// PC colour number (0 black, 1 blue, ... 14 yellow, 15 white) to the palette index a
// terminal uses for it (0 black, 1 red, 4 blue, ...), and back.
int PcToPalette(int pc);
int PaletteToPc(int index);

struct ExitStatus {
  int code = -1;   // the exit code, or -1 when a signal ended it
  int signal = 0;  // the signal that ended it, or 0
};

// Keys a terminal sends sequences for; encoded by libvterm as an xterm would.
enum class Key {
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInsert,
  kDelete,
  kEnter,
  kEscape,
  kBackspace,
  kTab,
};

class PtyScreen {
 public:
  // Starts the program; throws std::runtime_error when it cannot be started.
  explicit PtyScreen(const LaunchOptions& options);
  // Ends the program (and its process group) if it still runs.
  ~PtyScreen();
  PtyScreen(const PtyScreen&) = delete;
  PtyScreen& operator=(const PtyScreen&) = delete;

  // --- typing -----------------------------------------------------------------------
  void Send(std::string_view bytes);
  // UTF-8 text, as typed.
  void Type(std::string_view text) { Send(text); }
  void Press(Key key);
  void PressAlt(char letter);  // ESC followed by the letter
  // An SGR mouse report (as a terminal with mouse reporting on would send it).
  // button: 0 left, 1 middle, 2 right; col/row 1-based.
  void Click(int button, int col, int row, bool press = true);
  void SetAnswerQueries(bool on) { answerQueries_ = on; }
  // Changes the terminal's size as a window resized by its user does: the emulator's
  // screen takes the new size (cells outside it are lost) and the program gets SIGWINCH.
  void Resize(int rows, int cols);
  // Closes the terminal under the program, as a dropped ssh connection does: its session
  // gets the hang-up signal and its reads and writes fail. Only WaitExit works after it.
  void HangUp();

  // --- waiting (bounded, real time; every wait reads the program's output) -----------
  // Reads the program's output until pred() holds or the timeout passes; true if it held.
  bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 5s);
  bool WaitForText(std::string_view text, std::chrono::milliseconds timeout = 5s);
  bool WaitForRowText(int row, std::string_view text, std::chrono::milliseconds timeout = 5s);
  // Waits until nothing new has been written for `quiet` (at most `timeout` in all).
  bool WaitQuiet(std::chrono::milliseconds quiet = 100ms, std::chrono::milliseconds timeout = 5s);
  // Waits for the program to end; nothing if it still runs after the timeout.
  std::optional<ExitStatus> WaitExit(std::chrono::milliseconds timeout = 5s);
  // Reads what is waiting now, without blocking.
  void Pump();

  // --- reading the screen (rows and columns 1-based) ---------------------------------
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  ScreenCell Cell(int row, int col) const;
  std::string CellText(int row, int col) const { return Cell(row, col).text; }
  // The row as UTF-8 with trailing blanks removed.
  std::string RowText(int row) const;
  // All rows, each with trailing blanks removed, joined by '\n'.
  std::string Text() const;
  bool Contains(std::string_view text) const;
  // The same, with the rows read as one stream of full-width rows, so a text that the
  // program wrote across the right edge (wrapping to the next row) is found too.
  bool ContainsWrapped(std::string_view text) const;
  int CursorRow() const { return cursorRow_ + 1; }
  int CursorCol() const { return cursorCol_ + 1; }
  bool CursorVisible() const { return cursorVisible_; }
  bool AltScreen() const { return altScreen_; }
  // The rows with a frame, for failure messages.
  std::string Dump() const;

  // --- the raw stream -----------------------------------------------------------------
  // Everything the program wrote so far, as written.
  const std::string& Output() const { return output_; }
  // How often `bytes` occurs in Output() (for example the cursor query "\x1b[6n").
  int CountInOutput(std::string_view bytes) const;
  // Control sequences kept from the emulator because it cannot take them.
  int droppedSequences() const;
  bool exited() const { return exit_.has_value(); }
  int pid() const { return pid_; }

 private:
  struct Emulator;
  void ReadAvailable(int waitMs);
  void Feed(std::string_view bytes);
  void CheckExit();
  void WriteAll(std::string_view bytes);
  void Kill();

  int rows_;
  int cols_;
  int master_ = -1;
  int pid_ = -1;
  bool answerQueries_;
  bool keyInFlight_ = false;
  std::optional<ExitStatus> exit_;
  std::string output_;
  std::chrono::steady_clock::time_point lastOutput_;
  int cursorRow_ = 0;
  int cursorCol_ = 0;
  bool cursorVisible_ = true;
  bool altScreen_ = false;
  std::unique_ptr<Emulator> emu_;
};

}  // namespace quorven::e2e
