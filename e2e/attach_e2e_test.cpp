// A node run headless, as a service runs it, and the sysop attached to its console with
// `quorven attach` in a pseudo-terminal decoded by libvterm: the status screen cell for
// cell as the node holds it, F4 at the attached terminal, a chat with a telnet caller,
// and the detach that leaves the node answering calls. Attachers that send garbage or
// stop reading are closed or dropped while the node goes on serving.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <thread>

#include "e2e/installation.h"
#include "e2e/support/headless_process.h"
#include "e2e/support/screen_compare.h"
#include "host/attach/attach_protocol.h"

namespace quorven::e2e {
namespace {

constexpr int kSoundCol = 67;

// An attacher on the raw socket: reads the node's frames (when asked to) into the
// screen it last got, and sends what a test gives it.
class RawAttacher : public host::attach::FrameParser::Sink {
 public:
  explicit RawAttacher(const std::filesystem::path& socket)
      : parser_(host::attach::Direction::kToSysop, *this) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawAttacher() override { close(fd_); }
  RawAttacher(const RawAttacher&) = delete;
  RawAttacher& operator=(const RawAttacher&) = delete;

  void OnScreen(const host::ScreenBuffer& screen) override {
    screen_ = screen;
    ++screens_;
  }
  bool connected() const { return connected_; }
  bool closed() const { return closed_; }
  int screens() const { return screens_; }
  const host::ScreenBuffer& screen() const { return screen_; }
  void Send(std::string_view bytes) {
    [[maybe_unused]] const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  // Reads what has come, waiting up to waitMs for the first bytes.
  void Pump(int waitMs = 0) {
    pollfd p{fd_, POLLIN, 0};
    while (!closed_ && poll(&p, 1, waitMs) > 0) {
      char buf[65536];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) {
        closed_ = true;
        return;
      }
      EXPECT_TRUE(parser_.Feed({buf, static_cast<size_t>(n)}));
      waitMs = 0;
    }
  }
  bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
      if (std::chrono::steady_clock::now() >= end || closed_) return false;
      Pump(50);
    }
    return true;
  }

 private:
  host::attach::FrameParser parser_;
  host::ScreenBuffer screen_;
  int screens_ = 0;
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
};

// One headless node of a temporary installation, its modem answering telnet calls.
class HeadlessNode {
 public:
  HeadlessNode() {
    options = inst.Launch();
    options.env.push_back({"QUORVEN_CONSOLE", "headless"});
    options.env.push_back({"SHELL", "/bin/sh"});
    process = std::make_unique<HeadlessProcess>(options);
    socket = host::NodeRuntimeFile(inst.Marker().path().parent_path(),
                                   std::filesystem::canonical(inst.home()), "1", ".console");
  }
  ~HeadlessNode() {
    process->Signal(SIGTERM);
    process->WaitExit(5s);
  }
  HeadlessNode(const HeadlessNode&) = delete;
  HeadlessNode& operator=(const HeadlessNode&) = delete;

  bool WaitServing() {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end && !process->exited()) {
      if (std::filesystem::is_socket(socket)) return true;
      process->WaitExit(50ms);
    }
    return false;
  }
  LaunchOptions AttachOptions() const {
    LaunchOptions o = options;
    o.argv = {QUORVEN_BINARY, "attach"};
    return o;
  }
  // A telnet caller gets the board's welcome.
  bool AnswersACall() {
    PtyScreen caller(TelnetCall(ModemPortOf(options)));
    const bool welcomed = caller.WaitForText("Welcome, caller.", 30s);
    if (welcomed) {
      caller.Type("H");
      caller.WaitForText("Connection closed", 15s);
    }
    return welcomed;
  }

  Installation inst;
  LaunchOptions options;
  std::unique_ptr<HeadlessProcess> process;
  std::filesystem::path socket;
};

// The cells where two terminals differ in glyph, colours or blink, described; empty when
// none does.
std::string CompareTerminals(const PtyScreen& a, const PtyScreen& b) {
  std::string report;
  int differing = 0;
  for (int row = 1; row <= host::ScreenBuffer::kRows; ++row) {
    for (int col = 1; col <= host::ScreenBuffer::kCols; ++col) {
      const ScreenCell x = a.Cell(row, col);
      const ScreenCell y = b.Cell(row, col);
      const bool blank = x.text == " " && y.text == " ";
      if (x.text == y.text && x.pcBg() == y.pcBg() && x.blink == y.blink &&
          (blank || x.pcFg() == y.pcFg())) {
        continue;
      }
      if (++differing <= 10) {
        report += std::to_string(row) + "," + std::to_string(col) + ": '" + x.text + "' " +
                  std::to_string(x.pcFg()) + "/" + std::to_string(x.pcBg()) + " vs '" + y.text +
                  "' " + std::to_string(y.pcFg()) + "/" + std::to_string(y.pcBg()) + "\n";
      }
    }
  }
  if (differing > 0) report += std::to_string(differing) + " cells differ\n";
  return report;
}

std::string SoundField(const PtyScreen& t) {
  return t.CellText(14, kSoundCol) + t.CellText(14, kSoundCol + 1);
}

TEST(AttachE2E, StatusScreenKeysAndChatOnTheAttachedConsoleThenDetach) {
  HeadlessNode node;
  ASSERT_TRUE(node.WaitServing()) << node.process->error();
  struct stat st {};
  ASSERT_EQ(stat(node.socket.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(node.socket.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  PtyScreen sysop(node.AttachOptions());
  ASSERT_TRUE(sysop.WaitForText("Modem Activity:", 10s)) << sysop.Dump() << node.process->error();
  EXPECT_TRUE(sysop.AltScreen());
  EXPECT_EQ(sysop.CountInOutput("Ctrl-] detaches"), 1);

  // A second attacher sees the same screen: the attached terminal shows it cell for cell
  // as the terminal console draws the node's screen.
  RawAttacher watcher(node.socket);
  ASSERT_TRUE(watcher.connected());
  std::string mismatch;
  const bool same = sysop.WaitFor(
      [&] {
        watcher.Pump();
        mismatch = CompareScreen(sysop, watcher.screen());
        return watcher.screens() > 0 && mismatch.empty();
      },
      10s);
  EXPECT_TRUE(same) << mismatch << sysop.Dump();

  ASSERT_TRUE(sysop.WaitFor([&] { return SoundField(sysop) == "On"; }, 5s)) << sysop.Dump();
  sysop.Press(Key::kF4);
  ASSERT_TRUE(sysop.WaitFor([&] { return SoundField(sysop) == "Of"; }, 5s)) << sysop.Dump();
  EXPECT_TRUE(watcher.WaitFor(
      [&] { return watcher.screen().RowText(14).find("Off") != std::string::npos; }, 5s))
      << watcher.screen().Text();
  sysop.Press(Key::kF4);
  ASSERT_TRUE(sysop.WaitFor([&] { return SoundField(sysop) == "On"; }, 5s)) << sysop.Dump();

  // A telnet caller pages; the attached sysop answers with Alt-C, both type, ESC ends it.
  PtyScreen caller(TelnetCall(ModemPortOf(node.options)));
  ASSERT_TRUE(caller.WaitForText("Welcome, caller.", 30s)) << caller.Dump();
  caller.Type("C");
  ASSERT_TRUE(caller.WaitForText("Please enter your name:", 10s)) << caller.Dump();
  caller.Type("Pat Caller\r");
  ASSERT_TRUE(caller.WaitForText("Chat reason?", 10s)) << caller.Dump();
  caller.Type("a question\r");
  ASSERT_TRUE(sysop.WaitForText("Press <ALT>-C to enter chat", 10s)) << sysop.Dump();
  sysop.PressAlt('c');
  ASSERT_TRUE(caller.WaitForText("*<Inter-Quorven Chat engaged>*", 10s)) << caller.Dump();
  ASSERT_TRUE(sysop.WaitForText("*<Inter-Quorven Chat engaged>*", 5s)) << sysop.Dump();
  caller.Type("hello sysop");
  ASSERT_TRUE(sysop.WaitForText("hello sysop", 10s)) << sysop.Dump();
  sysop.Type(" hi caller");
  ASSERT_TRUE(caller.WaitForText("hello sysop hi caller", 10s)) << caller.Dump();
  ASSERT_TRUE(sysop.WaitForText("hello sysop hi caller", 10s)) << sysop.Dump();
  sysop.Press(Key::kEscape);
  ASSERT_TRUE(caller.WaitFor([&] { return caller.CountInOutput("Welcome, caller.") >= 3; }, 15s))
      << caller.Dump();
  caller.Type("H");
  ASSERT_TRUE(caller.WaitForText("Connection closed", 15s)) << caller.Dump();

  // Ctrl-] detaches: the terminal is given back and the node goes on answering calls.
  sysop.Send("\x1d");
  const auto status = sysop.WaitExit(10s);
  ASSERT_TRUE(status) << sysop.Dump();
  EXPECT_EQ(status->code, 0);
  sysop.WaitQuiet();
  EXPECT_FALSE(sysop.AltScreen());
  EXPECT_TRUE(sysop.Contains("Detached from node 1")) << sysop.Dump();
  EXPECT_FALSE(node.process->exited()) << node.process->error();
  EXPECT_TRUE(node.AnswersACall()) << node.process->error();
}

// The same installation run on a terminal console and run headless with a sysop
// attached: the two terminals show the status screen alike, cell for cell.
TEST(AttachE2E, AttachedScreenIsTheTerminalConsolesCellForCell) {
  HeadlessNode node;
  ASSERT_TRUE(node.WaitServing()) << node.process->error();
  PtyScreen sysop(node.AttachOptions());
  Installation other;
  LaunchOptions o = other.Launch();
  o.env.push_back({"SHELL", "/bin/sh"});
  PtyScreen local(o);
  ASSERT_TRUE(sysop.WaitForText("Modem Activity:", 10s)) << sysop.Dump();
  ASSERT_TRUE(local.WaitForText("Modem Activity:", 10s)) << local.Dump();
  std::string differences;
  const bool alike = sysop.WaitFor(
      [&] {
        local.Pump();
        differences = CompareTerminals(sysop, local);
        return differences.empty();
      },
      15s);
  EXPECT_TRUE(alike) << differences << sysop.Dump() << local.Dump();
  EXPECT_EQ(sysop.CursorVisible(), local.CursorVisible());
}

// The DOS shell key at the attached console: the shell runs on a pseudo-terminal of the
// node, relayed to the sysop's terminal, and its end brings the status screen back.
TEST(AttachE2E, DosShellRunsOnTheAttachedSysopsTerminal) {
  HeadlessNode node;
  ASSERT_TRUE(node.WaitServing()) << node.process->error();
  PtyScreen sysop(node.AttachOptions());
  ASSERT_TRUE(sysop.WaitForText("Modem Activity:", 10s)) << sysop.Dump() << node.process->error();
  sysop.Type("D");
  ASSERT_TRUE(sysop.WaitFor([&] { return !sysop.AltScreen(); }, 10s)) << sysop.Dump();
  sysop.Type("tty; echo attached-$((6*7))\r");
  ASSERT_TRUE(sysop.WaitForText("attached-42", 10s)) << sysop.Dump() << node.process->error();
  EXPECT_FALSE(sysop.Contains("not a tty")) << sysop.Dump();
  sysop.Type("exit\r");
  ASSERT_TRUE(sysop.WaitFor([&] { return sysop.AltScreen(); }, 10s)) << sysop.Dump();
  ASSERT_TRUE(sysop.WaitForText("Modem Activity:", 10s)) << sysop.Dump();
  sysop.Send("\x1d");
  ASSERT_TRUE(sysop.WaitExit(10s)) << sysop.Dump();
  EXPECT_FALSE(node.process->exited()) << node.process->error();
}

TEST(AttachE2E, MalformedAndStalledAttachersAreClosedWhileTheNodeServes) {
  HeadlessNode node;
  ASSERT_TRUE(node.WaitServing()) << node.process->error();

  RawAttacher garbage(node.socket);
  ASSERT_TRUE(garbage.connected());
  garbage.Send("GET / HTTP/1.0\r\n\r\n");
  EXPECT_TRUE(garbage.WaitFor([&] { return garbage.closed(); }, 5s));
  EXPECT_TRUE(node.process->WaitForError("console attacher closed", 5s)) << node.process->error();

  // One attacher reads, one never does; the one that never reads floods the node with F4,
  // each press a changed screen, until the node drops it.
  RawAttacher reader(node.socket);
  RawAttacher stalled(node.socket);
  ASSERT_TRUE(reader.connected() && stalled.connected());
  const std::string f4 = host::attach::EncodeKey(host::KeyEvent::Extended(host::scan::kF1 + 3));
  const auto end = std::chrono::steady_clock::now() + 20s;
  bool dropped = false;
  while (!dropped && std::chrono::steady_clock::now() < end) {
    stalled.Send(f4);
    reader.Pump(10);
    dropped = node.process->error().find("console attacher dropped") != std::string::npos;
    node.process->WaitExit(1ms);
  }
  EXPECT_TRUE(dropped) << node.process->error();
  EXPECT_FALSE(reader.closed());
  EXPECT_GT(reader.screens(), 10);
  stalled.Pump();
  EXPECT_TRUE(stalled.WaitFor([&] { return stalled.closed(); }, 10s));
  EXPECT_FALSE(node.process->exited()) << node.process->error();
  EXPECT_TRUE(node.AnswersACall()) << node.process->error();
  std::ifstream status("/proc/" + std::to_string(node.process->pid()) + "/status");
  std::string key;
  long peakKb = -1;
  while (status >> key) {
    if (key == "VmHWM:") status >> peakKb;
  }
  EXPECT_GT(peakKb, 0);
  EXPECT_LT(peakKb, 256 * 1024) << "peak resident memory, kB";
}

}  // namespace
}  // namespace quorven::e2e
