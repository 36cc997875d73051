// Helpers for tests over real loopback sockets: a TCP caller and the program's side of
// a virtual modem, each waiting for expected bytes with a bounded timeout. The modem's
// own timers run on a virtual clock that the test moves (VirtualTimeTest).
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/clock.h"
#include "host/line/virtual_modem.h"

namespace quorven::host::testing {

inline constexpr int kTimeoutMs = 3000;

inline std::int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The read loops of the test clients: readSome(deadline) reads once, false at the
// deadline or the connection's end. SeenWithin reads until text is in received (what
// readSome appends to); DrainedWithin reads until readSome gives up.
template <typename ReadSome>
bool SeenWithin(const std::string& received, std::string_view text, int timeoutMs,
                ReadSome readSome) {
  const std::int64_t deadline = SteadyMs() + timeoutMs;
  while (received.find(text) == std::string::npos) {
    if (!readSome(deadline)) return false;
  }
  return true;
}
template <typename ReadSome>
void DrainedWithin(int timeoutMs, ReadSome readSome) {
  const std::int64_t deadline = SteadyMs() + timeoutMs;
  while (readSome(deadline)) {
  }
}

// Waits for real time to pass: only to measure what a quiet modem costs, or on real
// time where the test is about real time.
inline void PauseMs(int ms) {
  poll(nullptr, 0, ms);
}

// Short timings for a modem on real time, so that its timers pass quickly.
inline VirtualModemOptions FastOptions() {
  VirtualModemOptions o;
  o.ringOnMs = 20;
  o.ringPeriodMs = 60;
  o.maxRings = 50;
  o.answerMs = 5;
  o.guardMs = 40;
  o.closeLingerMs = 300;
  o.sendStallMs = 500;
  return o;
}

// Waits (bounded) until a condition that another thread makes true holds.
template <typename Predicate>
bool Eventually(Predicate done, int timeoutMs = kTimeoutMs) {
  const std::int64_t deadline = SteadyMs() + timeoutMs;
  while (!done()) {
    if (SteadyMs() >= deadline) return false;
    PauseMs(1);
  }
  return true;
}

// A directory of its own under /tmp, removed with what it holds.
struct TempDir {
  TempDir() {
    char pattern[] = "/tmp/quorven-test-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path;
};

class TcpCaller {
 public:
  // A call to the port on 127.0.0.1, from the loopback address from (any of 127.0.0.0/8,
  // so that a test has callers of different addresses).
  explicit TcpCaller(int port, const char* from = nullptr) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (from != nullptr) {
      sockaddr_in source{};
      source.sin_family = AF_INET;
      inet_pton(AF_INET, from, &source.sin_addr);
      bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    const int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  // The caller's end of a connection made some other way (a socket pair).
  struct Adopt {
    int fd;
  };
  explicit TcpCaller(Adopt adopted) : fd_(adopted.fd), connected_(adopted.fd >= 0) {}
  ~TcpCaller() { Close(); }
  TcpCaller(const TcpCaller&) = delete;
  TcpCaller& operator=(const TcpCaller&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  void Send(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  // Closes with a reset instead of an orderly close.
  void Reset() {
    linger l{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    Close();
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // Reads until text has arrived (it stays in received()); false on timeout or EOF.
  bool Sees(std::string_view text, int timeoutMs = kTimeoutMs) {
    return SeenWithin(received_, text, timeoutMs, [this](std::int64_t d) { return ReadSome(d); });
  }
  // Reads until at least `count` bytes have arrived in all; false on timeout or EOF.
  bool SeesBytes(std::size_t count, int timeoutMs = kTimeoutMs) {
    const std::int64_t deadline = SteadyMs() + timeoutMs;
    while (received_.size() < count) {
      if (!ReadSome(deadline)) return false;
    }
    return true;
  }
  // True when the modem closed the connection within the timeout.
  bool SeesClose(int timeoutMs = kTimeoutMs) {
    DrainedWithin(timeoutMs, [this](std::int64_t d) { return ReadSome(d); });
    return eof_;
  }
  const std::string& received() const { return received_; }
  void ClearReceived() { received_.clear(); }

 private:
  bool ReadSome(std::int64_t deadline) {
    if (eof_ || fd_ < 0) return false;
    const std::int64_t left = deadline - SteadyMs();
    if (left <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buffer[16384];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    received_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  bool eof_ = false;
  std::string received_;
};

// The program's side of a modem: reads through the ready descriptor.
class ProgramSide {
 public:
  explicit ProgramSide(LineDevice& device) : device_(device) {}
  bool Sees(std::string_view text, int timeoutMs = kTimeoutMs) {
    return SeenWithin(received_, text, timeoutMs, [this](std::int64_t deadline) {
      const std::int64_t left = deadline - SteadyMs();
      if (left <= 0) return false;
      pollfd p{device_.WaitFd(), POLLIN, 0};
      poll(&p, 1, static_cast<int>(left));
      received_ += device_.Read(device_.BytesWaiting());
      return true;
    });
  }
  // Everything read so far, then forgotten.
  std::string Take() {
    received_ += device_.Read(device_.BytesWaiting());
    std::string out;
    out.swap(received_);
    return out;
  }
  const std::string& received() const { return received_; }

 private:
  LineDevice& device_;
  std::string received_;
};

// A modem with a real modem's timings on virtual time: its timers (ring cadence, answer
// handshake, guard time, linger, write stall) run only when the test moves the clock,
// and they have run when Advance returns. Sockets and the I/O thread stay real.
class VirtualTimeModem {
 public:
  static constexpr ComSpecParts kPort{1, 38400, 0, false};

  explicit VirtualTimeModem(VirtualModemOptions o) : options(o), modem(o, clock), program(modem) {
    modem.Open(kPort);
  }
  // Answers the ringing caller, through the handshake; the program's bytes so far are
  // taken.
  void Answer(TcpCaller& caller) {
    ASSERT_TRUE(caller.connected());
    ASSERT_TRUE(program.Sees("\r\nRING\r\n"));
    modem.Write("ATA\r");
    clock.Advance(options.answerMs);
    ASSERT_TRUE(program.Sees("\r\nCONNECT 38400\r\n"));
    program.Take();
  }
  // The escape to command mode, with the guard time before and after.
  void Escape() {
    clock.Advance(options.guardMs);
    modem.Write("+++");
    clock.Advance(options.guardMs);
    ASSERT_TRUE(program.Sees("\r\nOK\r\n"));
    program.Take();
  }

  const VirtualModemOptions options;
  VirtualClock clock;
  VirtualModem modem;
  ProgramSide program;
};

// The 256 byte values in order.
inline std::string AllByteValues() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

// Data as a telnet client puts it on the wire (RFC 854): IAC doubled, and, when asked,
// NUL after a CR that is not part of a newline.
inline std::string TelnetEncoded(std::string_view data, bool carriageReturnToo) {
  std::string wire;
  for (const char c : data) {
    wire += c;
    if (c == '\xff') wire += c;
    if (c == '\r' && carriageReturnToo) wire += '\0';
  }
  return wire;
}

}  // namespace quorven::host::testing
