// One SSH connection at the front door; see ssh_call.h.
#include "host/line/ssh_call.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quorven::host {

namespace {

constexpr std::size_t kChunk = 16 * 1024;
constexpr int kReadsPerStep = 4;

// Compares in a time that depends only on the configured password's length, so the
// time of an answer tells a guesser nothing about how much of a guess was right.
bool SamePassword(const std::string& configured, const char* given) {
  const std::string_view guess = given != nullptr ? given : "";
  unsigned difference = guess.size() == configured.size() ? 0U : 1U;
  for (std::size_t i = 0; i < configured.size(); ++i) {
    const unsigned char g = i < guess.size() ? static_cast<unsigned char>(guess[i]) : 0;
    difference |= g ^ static_cast<unsigned char>(configured[i]);
  }
  return difference == 0;
}

SshCall& Of(void* self) {
  return *static_cast<SshCall*>(self);
}

}  // namespace

SshCall::SshCall(ssh_bind bind, ssh_event event, int fd, std::string peer, const Limits& limits)
    : event_(event), peer_(std::move(peer)), limits_(limits) {
  session_ = ssh_new();
  if (session_ == nullptr) {
    close(fd);
    stage_ = Stage::kDone;
    return;
  }
  if (ssh_bind_accept_fd(bind, session_, fd) != SSH_OK) {
    if (ssh_get_fd(session_) != fd) close(fd);
    End();
    return;
  }
  ssh_callbacks_init(&serverCallbacks_);
  serverCallbacks_.userdata = this;
  serverCallbacks_.auth_none_function = OnAuthNone;
  serverCallbacks_.auth_password_function = OnAuthPassword;
  serverCallbacks_.channel_open_request_session_function = OnChannelOpen;
  ssh_set_server_callbacks(session_, &serverCallbacks_);
  ssh_set_auth_methods(session_, limits_.password.empty()
                                     ? SSH_AUTH_METHOD_NONE | SSH_AUTH_METHOD_PASSWORD
                                     : SSH_AUTH_METHOD_PASSWORD);
  ssh_set_blocking(session_, 0);
  // Sends our banner and arms the exchange; the rest of it runs in the door's poll.
  if (ssh_handle_key_exchange(session_) == SSH_ERROR ||
      ssh_event_add_session(event_, session_) != SSH_OK) {
    End();
    return;
  }
  inEvent_ = true;
}

SshCall::~SshCall() {
  End();
}

// ---- libssh's callbacks: they only note what happened; Step acts on it -------------

int SshCall::OnAuthNone(ssh_session, const char*, void* self) {
  SshCall& call = Of(self);
  if (!call.limits_.password.empty()) return SSH_AUTH_DENIED;
  call.authenticated_ = true;
  return SSH_AUTH_SUCCESS;
}

// Without a configured password any is taken: some terminal programs send the one the
// user typed (or none) as a password instead of trying no authentication first.
int SshCall::OnAuthPassword(ssh_session, const char*, const char* password, void* self) {
  SshCall& call = Of(self);
  if (call.limits_.password.empty() || SamePassword(call.limits_.password, password)) {
    call.authenticated_ = true;
    return SSH_AUTH_SUCCESS;
  }
  ++call.authFailures_;
  return SSH_AUTH_DENIED;
}

ssh_channel SshCall::OnChannelOpen(ssh_session session, void* self) {
  SshCall& call = Of(self);
  if (!call.authenticated_ || call.channel_ != nullptr) return nullptr;  // one per call
  call.channel_ = ssh_channel_new(session);
  if (call.channel_ == nullptr) return nullptr;
  ssh_channel_callbacks_struct& cb = call.channelCallbacks_;
  ssh_callbacks_init(&cb);
  cb.userdata = self;
  cb.channel_data_function = OnData;
  cb.channel_close_function = OnClose;
  cb.channel_pty_request_function = OnPty;
  cb.channel_shell_request_function = OnShell;
  cb.channel_exec_request_function = OnRefused;
  cb.channel_subsystem_request_function = OnRefused;
  cb.channel_env_request_function = OnEnvRefused;
  ssh_set_channel_callbacks(call.channel_, &cb);
  return call.channel_;
}

// Takes what fits under the buffer's bound; libssh keeps the rest (and holds back the
// caller's window) until ToModem asks for it.
int SshCall::OnData(ssh_session, ssh_channel, void* data, std::uint32_t len, int isStderr,
                    void* self) {
  SshCall& call = Of(self);
  if (isStderr != 0 || call.stage_ == Stage::kClosing) return static_cast<int>(len);
  const std::size_t room = call.limits_.bufferBytes > call.toModem_.size()
                               ? call.limits_.bufferBytes - call.toModem_.size()
                               : 0;
  const std::size_t taken = std::min<std::size_t>(room, len);
  call.toModem_.append(static_cast<const char*>(data), taken);
  call.heldBack_ = taken < len;
  return static_cast<int>(taken);
}

void SshCall::OnClose(ssh_session, ssh_channel, void* self) {
  Of(self).channelClosedByCaller_ = true;
}

// The terminal's type and size are accepted and go nowhere: the call is a modem line.
int SshCall::OnPty(ssh_session, ssh_channel, const char*, int, int, int, int, void*) {
  return 0;
}

int SshCall::OnShell(ssh_session, ssh_channel, void* self) {
  SshCall& call = Of(self);
  if (call.shellRequested_) return 1;
  call.shellRequested_ = true;
  return 0;
}

int SshCall::OnRefused(ssh_session, ssh_channel, const char*, void*) {
  return 1;
}

int SshCall::OnEnvRefused(ssh_session, ssh_channel, const char*, const char*, void*) {
  return 1;
}

// The bridge's readiness only wakes the door's poll; Step does the reading and writing.
int SshCall::OnBridge(int, int, void*) {
  return 0;
}

// ---- Moving on ----------------------------------------------------------------------

void SshCall::Step() {
  if (stage_ == Stage::kDone) return;
  const int status = ssh_get_status(session_);
  if (ssh_is_connected(session_) == 0 || (status & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0) {
    End();  // the connection dropped: the bridge closes, which is carrier loss
    return;
  }
  switch (stage_) {
    case Stage::kHandshake:
      StepHandshake();
      return;
    case Stage::kBridged:
      StepBridged();
      return;
    case Stage::kClosing:
      if (channelClosedByCaller_) End();
      return;
    case Stage::kDone:
      return;
  }
}

void SshCall::StepHandshake() {
  const bool tooManyGuesses = authFailures_ >= static_cast<std::uint32_t>(limits_.maxAuthFailures);
  if (tooManyGuesses || (shellRequested_ && channel_ != nullptr && !OpenBridge())) End();
}

void SshCall::StepBridged() {
  ToModem();
  ToCaller();
  if (channelClosedByCaller_ || (modemHungUp_ && toCaller_.empty())) {
    CloseBridge();
    FinishChannel();
    return;
  }
  const bool room = toCaller_.empty() && ssh_channel_window_size(channel_) > 0;
  Watch(
      static_cast<short>((room && !modemHungUp_ ? POLLIN : 0) | (toModem_.empty() ? 0 : POLLOUT)));
}

bool SshCall::OpenBridge() {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) return false;
  bridgeFd_ = ends[0];
  modemEnd_ = ends[1];
  stage_ = Stage::kBridged;
  ToModem();
  Watch(POLLIN);
  return true;
}

int SshCall::TakeModemEnd() {
  const int fd = modemEnd_;
  modemEnd_ = -1;
  return fd;
}

void SshCall::ToModem() {
  for (int round = 0; round < kReadsPerStep && bridgeFd_ >= 0; ++round) {
    while (!toModem_.empty()) {
      const ssize_t n =
          send(bridgeFd_, toModem_.data(), toModem_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        toModem_.erase(0, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      toModem_.clear();
      modemHungUp_ = true;
      return;
    }
    if (!heldBack_) return;
    // The caller's bytes that did not fit before: libssh still holds them.
    heldBack_ = false;
    char buffer[kChunk];
    const int n = ssh_channel_read_nonblocking(channel_, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    toModem_.append(buffer, static_cast<std::size_t>(n));
  }
}

void SshCall::ToCaller() {
  for (int round = 0; round < kReadsPerStep; ++round) {
    if (!toCaller_.empty()) {
      const std::uint32_t window = ssh_channel_window_size(channel_);
      if (window == 0) return;
      const auto length =
          static_cast<std::uint32_t>(std::min<std::size_t>(window, toCaller_.size()));
      const int written = ssh_channel_write(channel_, toCaller_.data(), length);
      if (written == SSH_ERROR) {
        toCaller_.clear();
        modemHungUp_ = true;
        return;
      }
      toCaller_.erase(0, static_cast<std::size_t>(written));
      if (!toCaller_.empty()) return;
    }
    if (modemHungUp_ || bridgeFd_ < 0) return;
    char buffer[kChunk];
    const ssize_t n = recv(bridgeFd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      toCaller_.assign(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    modemHungUp_ = true;  // the modem hung up (or gave the busy message) and closed
    return;
  }
}

void SshCall::Watch(short events) {
  if (bridgeFd_ < 0 || events == watched_) return;
  if (watched_ != 0) ssh_event_remove_fd(event_, bridgeFd_);
  watched_ = 0;
  if (events != 0 && ssh_event_add_fd(event_, bridgeFd_, events, OnBridge, this) == SSH_OK) {
    watched_ = events;
  }
}

void SshCall::CloseBridge() {
  if (bridgeFd_ < 0) return;
  Watch(0);
  close(bridgeFd_);
  bridgeFd_ = -1;
  toModem_.clear();
}

// Our side of the channel ends after what was written to it; the connection closes
// once the caller has closed the channel too (or the door's linger ends it).
void SshCall::FinishChannel() {
  stage_ = Stage::kClosing;
  if (channel_ != nullptr && !channelClosedByCaller_) {
    ssh_channel_send_eof(channel_);
    ssh_channel_close(channel_);
    return;
  }
  End();
}

void SshCall::End() {
  if (stage_ == Stage::kDone && session_ == nullptr) return;
  CloseBridge();
  if (modemEnd_ >= 0) close(modemEnd_);
  modemEnd_ = -1;
  if (session_ != nullptr) {
    if (inEvent_) ssh_event_remove_session(event_, session_);
    inEvent_ = false;
    ssh_disconnect(session_);
    ssh_free(session_);  // frees the channel with it
    session_ = nullptr;
    channel_ = nullptr;
  }
  stage_ = Stage::kDone;
}

}  // namespace quorven::host
