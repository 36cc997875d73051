// A caller of the real binary's built-in modem over TCP, without a telnet client.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorven::e2e {

// A caller on a raw TCP line (IPv4 or IPv6 loopback) that answers the cursor query.
class Caller {
 public:
  // from: the IPv4 loopback address to call from (any of 127.0.0.0/8).
  explicit Caller(int port, bool ipv6 = false, const char* from = nullptr) {
    fd_ = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (from != nullptr && !ipv6) {
      sockaddr_in source{};
      source.sin_family = AF_INET;
      inet_pton(AF_INET, from, &source.sin_addr);
      bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source);
    }
    if (ipv6) {
      sockaddr_in6 addr{};
      addr.sin6_family = AF_INET6;
      addr.sin6_addr = in6addr_loopback;
      addr.sin6_port = htons(static_cast<std::uint16_t>(port));
      connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    } else {
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(static_cast<std::uint16_t>(port));
      connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
  }
  ~Caller() { close(fd_); }
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;
  bool connected() const { return connected_; }
  void Send(std::string_view bytes) {
    [[maybe_unused]] const ssize_t n = write(fd_, bytes.data(), bytes.size());
  }
  // Reads until text has arrived (times times in all) or the time is up.
  bool WaitFor(const std::string& text, std::chrono::milliseconds timeout, int times = 1) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Count(text) < times) {
      if (!ReadSome(deadline)) return false;
    }
    return true;
  }
  int Count(const std::string& text) const {
    int n = 0;
    for (std::size_t at = received_.find(text); at != std::string::npos;
         at = received_.find(text, at + 1)) {
      ++n;
    }
    return n;
  }
  // True once the node has closed the line.
  bool WaitHangUp(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!closed_ && ReadSome(deadline)) {
    }
    return closed_;
  }
  const std::string& received() const { return received_; }
  int fd() const { return fd_; }

 private:
  bool ReadSome(std::chrono::steady_clock::time_point deadline) {
    if (closed_ || std::chrono::steady_clock::now() >= deadline) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) return true;
    char buf[4096];
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    const std::size_t before = received_.size();
    received_.append(buf, static_cast<std::size_t>(n));
    if (received_.find("\x1b[6n", before > 3 ? before - 3 : 0) != std::string::npos)
      Send("\x1b[24;80R");
    return true;
  }
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  std::string received_;
};

}  // namespace quorven::e2e
