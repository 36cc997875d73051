// Measures bytes per second from the program through the virtual modem to a loopback
// TCP caller that echoes them back, beside the same round trip over a plain loopback
// socket, and the CPU the modem uses while idle, ringing and holding a quiet call.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/line/virtual_modem.h"

namespace {

using quorven::host::ComSpecParts;
using quorven::host::VirtualModem;
using quorven::host::VirtualModemOptions;

constexpr std::size_t kChunk = 4096;
constexpr std::size_t kWindow = 32 * 1024;  // below the modem's receive buffer: nothing drops

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::perror("connect");
    std::exit(1);
  }
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// Echoes everything back until the peer closes; skips the first `skip` bytes received
// (the modem's telnet offers) without echoing them.
std::thread Echo(int fd, std::size_t skip = 0) {
  return std::thread([fd, skip] {
    std::size_t toSkip = skip;
    char buffer[65536];
    while (true) {
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      std::size_t from = 0;
      const std::size_t got = static_cast<std::size_t>(n);
      if (toSkip > 0) {
        from = std::min(toSkip, got);
        toSkip -= from;
      }
      for (std::size_t off = from; off < got;) {
        const ssize_t w = send(fd, buffer + off, got - off, MSG_NOSIGNAL);
        if (w <= 0) return;
        off += static_cast<std::size_t>(w);
      }
    }
  });
}

// Runs the round trip: write chunks while less than a window is in flight, read back.
double RoundTrip(std::size_t total, const std::function<void(const std::string&)>& write,
                 const std::function<std::size_t()>& read) {
  const std::string chunk(kChunk, 'q');
  std::size_t sent = 0;
  std::size_t back = 0;
  const double start = Seconds();
  while (back < total) {
    if (sent < total && sent - back < kWindow) {
      write(chunk);
      sent += chunk.size();
    } else {
      back += read();
    }
  }
  return static_cast<double>(total) / (Seconds() - start);
}

double PlainSocket(std::size_t total) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(listener, 1);
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  const int program = Connect(ntohs(addr.sin_port));
  const int peer = accept(listener, nullptr, nullptr);
  const int on = 1;
  setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  std::thread echo = Echo(peer);
  char buffer[65536];
  const double rate = RoundTrip(
      total, [&](const std::string& c) { send(program, c.data(), c.size(), MSG_NOSIGNAL); },
      [&]() -> std::size_t {
        const ssize_t n = recv(program, buffer, sizeof buffer, 0);
        return n > 0 ? static_cast<std::size_t>(n) : 0;
      });
  shutdown(program, SHUT_RDWR);
  echo.join();
  close(program);
  close(peer);
  close(listener);
  return rate;
}

// A modem with an answered call whose caller runs `caller` on its socket.
struct Call {
  explicit Call(bool raw) : modem(Options(raw)) {
    modem.Open(ComSpecParts{1, 38400, 0, false});
    modem.Write("ATE0\r");
    Await("OK\r\n");
    fd = Connect(modem.ListeningPort());
    Await("RING");
    modem.Write("ATA\r");
    Await("CONNECT 38400\r\n");
  }
  ~Call() { close(fd); }
  static VirtualModemOptions Options(bool raw) {
    VirtualModemOptions o;
    o.raw = raw;
    return o;
  }
  void Await(const std::string& text) {
    std::string got;
    while (got.find(text) == std::string::npos) {
      pollfd p{modem.WaitFd(), POLLIN, 0};
      poll(&p, 1, 5000);
      got += modem.Read(modem.BytesWaiting());
    }
  }
  VirtualModem modem;
  int fd = -1;
};

double ThroughModem(std::size_t total, bool raw) {
  Call call(raw);
  // IAC WILL ECHO, IAC WILL SUPPRESS-GO-AHEAD come first on a telnet call.
  std::thread echo = Echo(call.fd, raw ? 0 : 6);
  const double rate = RoundTrip(
      total, [&](const std::string& c) { call.modem.Write(c); },
      [&]() -> std::size_t {
        pollfd p{call.modem.WaitFd(), POLLIN, 0};
        poll(&p, 1, 1000);
        return call.modem.Read(call.modem.BytesWaiting()).size();
      });
  shutdown(call.fd, SHUT_RDWR);
  echo.join();
  return rate;
}

double CpuShareOver(double seconds) {
  const double cpu = ProcessCpuSeconds();
  const double start = Seconds();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  return (ProcessCpuSeconds() - cpu) / (Seconds() - start);
}

void IdleCpu(double seconds) {
  {
    VirtualModem modem{VirtualModemOptions{}};
    modem.Open(ComSpecParts{1, 38400, 0, false});
    std::printf("idle CPU, listening:           %.4f %%\n", 100 * CpuShareOver(seconds));
    const int fd = Connect(modem.ListeningPort());
    std::printf("idle CPU, ringing (2 s of 6):  %.4f %%\n", 100 * CpuShareOver(seconds));
    close(fd);
  }
  Call call(false);
  std::printf("idle CPU, quiet call on line:  %.4f %%\n", 100 * CpuShareOver(seconds));
}

// The median of several rounds, the three kinds interleaved so that a busy moment of
// the machine does not favour one of them.
struct Rates {
  double plain, telnet, raw;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

Rates Measure(std::size_t total, int rounds) {
  std::vector<double> plain, telnet, raw;
  for (int i = 0; i < rounds; ++i) {
    plain.push_back(PlainSocket(total));
    telnet.push_back(ThroughModem(total, false));
    raw.push_back(ThroughModem(total, true));
  }
  return {Median(plain), Median(telnet), Median(raw)};
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const double idleSeconds = argc > 3 ? std::strtod(argv[3], nullptr) : 3.0;
  const Rates r = Measure(megabytes << 20, rounds);
  std::printf("round trip of %zu MiB, %zu-byte writes, %zu KiB in flight, median of %d\n",
              megabytes, kChunk, kWindow / 1024, rounds);
  std::printf("plain loopback socket:  %8.1f MB/s\n", r.plain / 1e6);
  std::printf("modem, telnet:          %8.1f MB/s  (%.0f %% of plain)\n", r.telnet / 1e6,
              100 * r.telnet / r.plain);
  std::printf("modem, raw:             %8.1f MB/s  (%.0f %% of plain)\n", r.raw / 1e6,
              100 * r.raw / r.plain);
  IdleCpu(idleSeconds);
  return 0;
}
