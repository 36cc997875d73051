// Shared pieces of the modem benchmark: loopback sockets, a modem with an answered
// call, and medians.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/line/virtual_modem.h"

namespace quorven::bench {

inline double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A TCP connection to the loopback port, without Nagle's delay (as the modem's side).
inline int Connect(int port) {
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

// Both ends of a loopback TCP connection, without Nagle's delay: the end that connected
// and the end that was accepted.
struct LoopbackPair {
  int connected;
  int accepted;
};
inline LoopbackPair ConnectLoopback() {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(listener, 1);
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  const int connected = Connect(ntohs(addr.sin_port));
  const int accepted = accept(listener, nullptr, nullptr);
  close(listener);
  const int on = 1;
  setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return {connected, accepted};
}

// A modem with an answered call at `speed`; fd is the caller's socket.
struct Call {
  explicit Call(host::VirtualModemOptions options, long speed = 38400) : modem(options) {
    modem.Open(host::ComSpecParts{1, speed, 0, false});
    modem.Write("ATE0\r");
    Await("OK\r\n");
    fd = Connect(modem.ListeningPort());
    Await("RING");
    modem.Write("ATA\r");
    Await("CONNECT " + std::to_string(speed) + "\r\n");
  }
  ~Call() { close(fd); }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  void Await(const std::string& text) {
    std::string got;
    while (got.find(text) == std::string::npos) {
      pollfd p{modem.WaitFd(), POLLIN, 0};
      poll(&p, 1, 5000);
      got += modem.Read(modem.BytesWaiting());
    }
  }
  host::VirtualModem modem;
  int fd = -1;
};

// What a telnet call puts first on the line: IAC WILL ECHO, IAC WILL SUPPRESS-GO-AHEAD.
inline constexpr std::size_t kTelnetOffers = 6;

// The paced calls' figures (modem_bench_paced.cpp).
void PacedCalls(double seconds);

}  // namespace quorven::bench
