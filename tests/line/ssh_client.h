// A caller on SSH for tests: libssh's client side, blocking with bounded waits, that
// logs in, opens a shell (or asks for what the door must refuse) and reads and writes
// the channel like the caller's terminal would.
#pragma once

#include <libssh/libssh.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/line/loopback.h"

namespace quorven::host::testing {

class SshClient {
 public:
  explicit SshClient(int port, const char* fromAddress = "127.0.0.1") {
    session_ = ssh_new();
    const bool no = false;
    const long timeoutSeconds = 5;
    ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &no);
    ssh_options_set(session_, SSH_OPTIONS_HOST, "127.0.0.1");
    ssh_options_set(session_, SSH_OPTIONS_BINDADDR, fromAddress);
    ssh_options_set(session_, SSH_OPTIONS_PORT, &port);
    ssh_options_set(session_, SSH_OPTIONS_USER, "guest");
    ssh_options_set(session_, SSH_OPTIONS_TIMEOUT, &timeoutSeconds);
    connected_ = ssh_connect(session_) == SSH_OK;
  }
  ~SshClient() {
    if (channel_ != nullptr) ssh_channel_free(channel_);
    ssh_disconnect(session_);
    ssh_free(session_);
  }
  SshClient(const SshClient&) = delete;
  SshClient& operator=(const SshClient&) = delete;

  bool connected() const { return connected_; }
  ssh_session session() { return session_; }
  ssh_channel channel() { return channel_; }

  // The server's host key as its SHA-256 fingerprint text.
  std::string HostKeyFingerprint() {
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(session_, &key) != SSH_OK) return "";
    unsigned char* hash = nullptr;
    std::size_t length = 0;
    std::string out;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) == 0) {
      char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
      out = text;
      ssh_string_free_char(text);
      ssh_clean_pubkey_hash(&hash);
    }
    ssh_key_free(key);
    return out;
  }

  bool LogIn() { return ssh_userauth_none(session_, nullptr) == SSH_AUTH_SUCCESS; }
  bool LogIn(const char* password) {
    return ssh_userauth_password(session_, nullptr, password) == SSH_AUTH_SUCCESS;
  }
  // A session channel; false when the server refuses it.
  bool OpenChannel() {
    ssh_channel channel = ssh_channel_new(session_);
    if (ssh_channel_open_session(channel) != SSH_OK) {
      ssh_channel_free(channel);
      return false;
    }
    if (channel_ == nullptr) {
      channel_ = channel;
    } else {
      extra_ = channel;  // kept open: the door must serve the first one regardless
    }
    return true;
  }
  bool OpenShell() {
    return (channel_ != nullptr || OpenChannel()) &&
           ssh_channel_request_pty_size(channel_, "xterm-256color", 80, 25) == SSH_OK &&
           ssh_channel_request_shell(channel_) == SSH_OK;
  }
  void Send(std::string_view bytes) {
    ssh_channel_write(channel_, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  }
  // Reads until text has arrived; false on timeout or the channel's end.
  bool Sees(std::string_view text, int timeoutMs = kTimeoutMs) {
    return SeenWithin(received_, text, timeoutMs, [this](std::int64_t d) { return ReadSome(d); });
  }
  // True when the server ended the channel (or the connection) within the timeout.
  bool SeesClose(int timeoutMs = kTimeoutMs) {
    DrainedWithin(timeoutMs, [this](std::int64_t d) { return ReadSome(d); });
    return ended_;
  }
  // True when the server closed the connection within the timeout. Reads the socket
  // beneath libssh, so the session is of no further use.
  bool SeesDisconnect(int timeoutMs = kTimeoutMs) {
    const std::int64_t deadline = SteadyMs() + timeoutMs;
    while (SteadyMs() < deadline) {
      if ((ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0) return true;
      const int fd = ssh_get_fd(session_);
      if (fd < 0) return true;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buffer[4096];
      const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
    }
    return false;
  }
  // The connection drops without a goodbye (a caller's network going away).
  void Drop() { shutdown(ssh_get_fd(session_), SHUT_RDWR); }
  void CloseChannel() { ssh_channel_close(channel_); }
  const std::string& received() const { return received_; }

 private:
  bool ReadSome(std::int64_t deadline) {
    if (ended_ || channel_ == nullptr) return false;
    const std::int64_t left = deadline - SteadyMs();
    if (left <= 0) return false;
    char buffer[4096];
    const int n = ssh_channel_read_timeout(channel_, buffer, sizeof buffer, 0,
                                           static_cast<int>(std::min<std::int64_t>(left, 100)));
    if (n > 0) {
      received_.append(buffer, static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 || ssh_channel_is_eof(channel_) != 0 || ssh_channel_is_closed(channel_) != 0) {
      ended_ = true;
      return false;
    }
    return true;
  }

  ssh_session session_ = nullptr;
  ssh_channel channel_ = nullptr;
  ssh_channel extra_ = nullptr;
  bool connected_ = false;
  bool ended_ = false;
  std::string received_;
};

}  // namespace quorven::host::testing
