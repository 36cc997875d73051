// A real telnet client, running in a pseudo-terminal, calls the virtual modem: the
// negotiation completes (the client leaves echo to the far end), no telnet bytes reach
// the program, and a typed line arrives ending in one CR.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "host/line/virtual_modem.h"

namespace quorven::host {
namespace {

constexpr int kTimeoutMs = 5000;
constexpr const char* kTelnet = "/usr/bin/telnet";

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The telnet client on the master side of a pseudo-terminal.
class TelnetClient {
 public:
  explicit TelnetClient(int port) {
    winsize size{25, 80, 0, 0};
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      const std::string p = std::to_string(port);
      setenv("TERM", "xterm", 1);
      execl(kTelnet, kTelnet, "127.0.0.1", p.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~TelnetClient() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (master_ >= 0) close(master_);
  }
  bool started() const { return pid_ > 0 && master_ >= 0; }
  void Type(std::string_view keys) {
    [[maybe_unused]] const ssize_t n = write(master_, keys.data(), keys.size());
  }
  // Reads the client's screen output until text appears.
  bool Shows(std::string_view text) {
    const std::int64_t deadline = NowMs() + kTimeoutMs;
    while (screen_.find(text) == std::string::npos) {
      const std::int64_t left = deadline - NowMs();
      if (left <= 0) return false;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      char buffer[4096];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;
      screen_.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  const std::string& screen() const { return screen_; }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  std::string screen_;
};

// Reads what the modem has for the program until text appears.
bool ProgramSees(VirtualModem& modem, std::string& received, std::string_view text) {
  const std::int64_t deadline = NowMs() + kTimeoutMs;
  while (received.find(text) == std::string::npos) {
    const std::int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    pollfd p{modem.WaitFd(), POLLIN, 0};
    poll(&p, 1, static_cast<int>(left));
    received += modem.Read(modem.BytesWaiting());
  }
  return true;
}

TEST(ModemTelnetClient, NegotiatesAndDeliversCleanLines) {
  if (access(kTelnet, X_OK) != 0) GTEST_SKIP() << "no telnet client installed";
  VirtualModemOptions options;
  options.ringOnMs = 50;
  options.ringPeriodMs = 200;
  VirtualModem modem(options);
  modem.Open({1, 38400, 0, false});
  modem.Write("ATE0\r");
  std::string program;
  ASSERT_TRUE(ProgramSees(modem, program, "OK\r\n"));
  program.clear();

  TelnetClient client(modem.ListeningPort());
  ASSERT_TRUE(client.started());
  ASSERT_TRUE(ProgramSees(modem, program, "RING"));
  modem.Write("ATA\r");
  ASSERT_TRUE(ProgramSees(modem, program, "CONNECT 38400\r\n"));
  program.clear();

  // Everything the modem sent before this (its option offers) has reached the client.
  modem.Write("Welcome\r\n");
  ASSERT_TRUE(client.Shows("Welcome\r\n"));

  client.Type("hello world\r");
  ASSERT_TRUE(ProgramSees(modem, program, "\r"));
  // Let a stray LF or NUL after the CR arrive if there were one.
  modem.Write("[" + program.substr(0, program.size() - 1) + "]\r\n");
  ASSERT_TRUE(client.Shows("[hello world]\r\n"));
  program += modem.Read(modem.BytesWaiting());
  EXPECT_EQ(program, "hello world\r");

  // With the negotiation complete the client does not echo locally: the typed text
  // appears only where the program sent it back.
  const std::string& screen = client.screen();
  EXPECT_EQ(screen.find("hello"), screen.find("[hello") + 1) << screen;
  EXPECT_TRUE(modem.Signals().carrier);
}

}  // namespace
}  // namespace quorven::host
