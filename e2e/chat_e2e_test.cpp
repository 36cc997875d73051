// The page and the chat end to end: a real telnet client pages the sysop of the real
// quorven binary, the sysop answers with Alt-C at the console (a pseudo-terminal), both
// type, the sysop leaves with ESC; libvterm decodes what each side saw. A second test
// floods the chat from a plain socket and reads the node's peak memory.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "e2e/installation.h"

namespace quorven::e2e {
namespace {

std::string PortOf(const LaunchOptions& o) {
  for (const auto& [k, v] : o.env) {
    if (k == "QUORVEN_COM1") return v.substr(v.rfind(':') + 1);
  }
  return "";
}

std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The first column of text on the screen, or 0.
std::pair<int, int> Find(const PtyScreen& screen, std::string_view text) {
  for (int r = 1; r <= screen.rows(); ++r) {
    const size_t at = screen.RowText(r).find(text);
    if (at != std::string::npos) return {r, static_cast<int>(at) + 1};
  }
  return {0, 0};
}

const std::string kLogRule = std::string(50, '\xC4') + "\r\n";

TEST(ChatE2E, TelnetCallerPagesTheSysopWhoAnswersWithAltC) {
  Installation inst;
  const LaunchOptions options = inst.Launch();
  PtyScreen local(options);
  ASSERT_TRUE(local.WaitForText("Modem Activity:", 10s)) << local.Dump();
  LaunchOptions telnet;
  telnet.argv = {"telnet", "127.0.0.1", PortOf(options)};
  telnet.answerQueries = true;
  PtyScreen caller(telnet);
  ASSERT_TRUE(caller.WaitForText("Welcome, caller.", 30s)) << caller.Dump() << local.Dump();

  caller.Type("C");
  ASSERT_TRUE(caller.WaitForText("Please enter your name:", 10s)) << caller.Dump();
  caller.Type("Pat Caller\r");
  ASSERT_TRUE(caller.WaitForText("Chat reason?", 10s)) << caller.Dump();
  caller.Type("a question\r");
  ASSERT_TRUE(caller.WaitForText("Paging Sysop...", 10s)) << caller.Dump();
  ASSERT_TRUE(local.WaitForText("Press <ALT>-C to enter chat", 10s)) << local.Dump();
  EXPECT_FALSE(caller.Contains("Press <ALT>-C"));

  local.PressAlt('c');
  ASSERT_TRUE(caller.WaitForText("*<Inter-Quorven Chat engaged>*", 10s)) << caller.Dump();
  ASSERT_TRUE(caller.WaitForText("*<Press <ESC> to exit>*", 5s)) << caller.Dump();
  ASSERT_TRUE(local.WaitForText("*<Inter-Quorven Chat engaged>*", 5s)) << local.Dump();

  caller.Type("hello sysop");
  ASSERT_TRUE(local.WaitForText("hello sysop", 10s)) << local.Dump();
  ASSERT_TRUE(caller.WaitForText("hello sysop", 10s)) << caller.Dump();
  local.Type(" hi caller");
  ASSERT_TRUE(caller.WaitForText("hello sysop hi caller", 10s)) << caller.Dump();
  ASSERT_TRUE(local.WaitForText("hello sysop hi caller", 10s)) << local.Dump();

  // The caller's text in yellow, the sysop's in white, on both screens.
  for (PtyScreen* screen : {&caller, &local}) {
    const auto [row, col] = Find(*screen, "hello sysop hi caller");
    ASSERT_NE(row, 0) << screen->Dump();
    EXPECT_EQ(screen->Cell(row, col).pcFg(), 14) << screen->Dump();
    EXPECT_EQ(screen->Cell(row, col + 13).pcFg(), 15) << screen->Dump();
  }
  const auto [bannerRow, bannerCol] = Find(caller, "Inter-Quorven Chat engaged");
  EXPECT_EQ(caller.Cell(bannerRow, bannerCol).pcFg(), 9) << caller.Dump();
  EXPECT_EQ(caller.Cell(bannerRow, bannerCol - 2).pcFg(), 15) << caller.Dump();

  // The caller's Enter, a telnet newline, is a line end of the chat.
  // (Alone: a unit of several characters is text, its CR included.)
  caller.Press(Key::kEnter);
  ASSERT_TRUE(caller.WaitFor([&] { return caller.CursorCol() == 1; }, 10s)) << caller.Dump();
  caller.Type("next line");
  ASSERT_TRUE(local.WaitForText("next line", 10s)) << local.Dump();
  EXPECT_EQ(Find(local, "next line").second, 1) << local.Dump();

  local.Press(Key::kEscape);
  // The chat's menu, then the page's own after its pause.
  ASSERT_TRUE(caller.WaitFor([&] { return caller.CountInOutput("Welcome, caller.") >= 3; }, 15s))
      << caller.Dump();
  EXPECT_EQ(caller.CountInOutput("doesn't seem to answer"), 0);

  const std::string log = Slurp(inst.home() / "LOGS" / "CHAT.LOG");
  ASSERT_EQ(log.substr(0, kLogRule.size()), kLogRule) << log;
  EXPECT_EQ(log.compare(kLogRule.size(), 18, "Chat recorded on: "), 0) << log;
  const size_t headerEnd = log.find("\r\n", kLogRule.size());
  ASSERT_NE(headerEnd, std::string::npos);
  EXPECT_EQ(log.substr(headerEnd + 2), "hello sysop hi caller\r\nnext line\r\n");

  caller.Type("H");
  ASSERT_TRUE(caller.WaitForText("Connection closed", 15s)) << caller.Dump();
}

// A caller on a plain socket: answers the cursor query and reads everything sent, on a
// thread of its own so the node never waits for it.
class SocketCaller {
 public:
  explicit SocketCaller(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    reader_ = std::thread([this] { Read(); });
  }
  ~SocketCaller() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    reader_.join();
    close(fd_);
  }
  SocketCaller(const SocketCaller&) = delete;
  SocketCaller& operator=(const SocketCaller&) = delete;

  bool connected() const { return connected_; }
  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
  // Waits until text has arrived (since the last Forget), however much follows it;
  // meanwhile, when given, runs between the looks.
  bool WaitFor(std::string_view text, std::chrono::seconds limit,
               const std::function<void()>& meanwhile = {}) {
    {
      std::lock_guard lock(mutex_);
      watch_ = text;
      seen_ = tail_.find(text) != std::string::npos;
    }
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      {
        std::lock_guard lock(mutex_);
        if (seen_) return true;
      }
      if (meanwhile) meanwhile();
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  void Forget() {
    std::lock_guard lock(mutex_);
    tail_.clear();
  }

 private:
  void Read() {
    char buf[65536];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return;
      std::lock_guard lock(mutex_);
      tail_.append(buf, static_cast<size_t>(n));
      if (tail_.find("\x1b[6n") != std::string::npos) {
        tail_.replace(tail_.find("\x1b[6n"), 4, "");
        Send("\x1b[24;1R");
      }
      if (!watch_.empty() && tail_.find(watch_) != std::string::npos) seen_ = true;
      // Only the recent output is kept: enough to find a prompt in.
      if (tail_.size() > 1 << 20) tail_.erase(0, tail_.size() - (1 << 16));
    }
  }

  int fd_ = -1;
  bool connected_ = false;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string tail_;
  std::string watch_;
  bool seen_ = false;
  std::thread reader_;
};

long PeakKb(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long kb = -1;
  while (status >> key) {
    if (key == "VmHWM:") status >> kb;
  }
  return kb;
}

TEST(ChatE2E, FloodOfTenMegabytesInThePageAndTheChatKeepsMemoryBounded) {
  Installation inst;
  const LaunchOptions options = inst.Launch();
  PtyScreen local(options);
  ASSERT_TRUE(local.WaitForText("Modem Activity:", 10s)) << local.Dump();
  SocketCaller caller(std::stoi(PortOf(options)));
  ASSERT_TRUE(caller.connected());
  ASSERT_TRUE(caller.WaitFor("Welcome, caller.", 30s)) << local.Dump();
  caller.Send("C");
  ASSERT_TRUE(caller.WaitFor("Please enter your name:", 10s));
  caller.Send("Pat Caller\r");
  ASSERT_TRUE(caller.WaitFor("Chat reason?", 10s));
  caller.Send("flood\r");
  ASSERT_TRUE(caller.WaitFor("Paging Sysop...", 10s));
  const long before = PeakKb(local.pid());

  // Every byte value but ESC and the telnet escape, in units of 64 KB.
  std::string unit(64 * 1024, 'x');
  for (size_t i = 0; i < unit.size(); ++i) {
    unit[i] = static_cast<char>(i % 254);
    if (unit[i] == '\x1b') unit[i] = '\0';
  }
  const int units = 160;  // 10 MB
  for (int i = 0; i < units; ++i) caller.Send(unit);
  local.PressAlt('c');
  // The rest of the first flood may scroll the banner away at once: the caller's
  // stream has it.
  ASSERT_TRUE(caller.WaitFor("Inter-Quorven Chat engaged", 30s)) << local.Dump();
  for (int i = 0; i < units; ++i) {
    caller.Send(unit);
    local.Pump();
  }
  // The node drains what its line holds, then a last line comes through. Its console is
  // read all the while: a console nobody reads would hold up the node's drawing, and so
  // the chat, for as long as the test did not look.
  ASSERT_TRUE(local.WaitQuiet(1s, 120s)) << "the node still draws the flood";
  caller.Forget();
  caller.Send("still here");
  ASSERT_TRUE(caller.WaitFor("still here", 60s, [&] { local.Pump(); }));
  const long after = PeakKb(local.pid());
  caller.Forget();
  local.Press(Key::kEscape);
  ASSERT_TRUE(caller.WaitFor("Welcome, caller.", 30s)) << local.Dump();

  const std::string log = Slurp(inst.home() / "LOGS" / "CHAT.LOG");
  EXPECT_EQ(log.substr(0, kLogRule.size()), kLogRule);
  EXPECT_EQ(log.substr(log.size() - 12), "still here\r\n");
  std::cout << "peak resident memory before the flood " << before << " kB, after " << after
            << " kB; chat log " << log.size() << " bytes\n";
  EXPECT_LT(after - before, 16 * 1024) << "kB";
}

}  // namespace
}  // namespace quorven::e2e
