// One SSH connection at the modem's SSH front door: key exchange, authentication (any
// user; no password, or the configured one), one session channel whose pty and shell
// requests are accepted and whose other requests (environment, exec, subsystem, X11,
// agent, a second shell) are refused. Once the shell is open, a socket pair bridges the
// channel and the modem: the modem's end is handed out (TakeModemEnd) and is the call
// from then on. The modem closing its end ends the channel once its bytes went out; the
// channel closing or the connection dropping closes the bridge, which the modem sees as
// the caller hanging up. Runs on the door's thread only.
#pragma once

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>

#include <cstdint>
#include <string>

namespace quorven::host {

class SshCall {
 public:
  enum class Stage { kHandshake, kBridged, kClosing, kDone };

  struct Limits {
    std::string password;                 // empty: no password is asked
    int maxAuthFailures = 3;              // wrong passwords before the connection is closed
    std::size_t bufferBytes = 64 * 1024;  // caller bytes held for the modem
  };

  // Takes fd (an accepted TCP connection) and starts the key exchange; the call is
  // kDone at once when that fails. The call must be ended (End) before event goes away.
  SshCall(ssh_bind bind, ssh_event event, int fd, std::string peer, const Limits& limits);
  ~SshCall();
  SshCall(const SshCall&) = delete;
  SshCall& operator=(const SshCall&) = delete;

  // Moves the call on after a round of the door's poll: bytes across the bridge, the
  // stages. A call in kHandshake with a shell just opened gets its bridge here.
  void Step();
  // The modem's end of the bridge, once, after the shell opened; -1 otherwise. The
  // caller of this owns the descriptor.
  int TakeModemEnd();
  // Closes everything now (a time-out, the door ending).
  void End();

  Stage stage() const { return stage_; }
  const std::string& peer() const { return peer_; }
  std::uint32_t authFailures() const { return authFailures_; }

 private:
  static int OnAuthNone(ssh_session, const char* user, void* self);
  static int OnAuthPassword(ssh_session, const char* user, const char* password, void* self);
  static ssh_channel OnChannelOpen(ssh_session, void* self);
  static int OnData(ssh_session, ssh_channel, void* data, std::uint32_t len, int isStderr,
                    void* self);
  static void OnClose(ssh_session, ssh_channel, void* self);
  static int OnPty(ssh_session, ssh_channel, const char*, int, int, int, int, void*);
  static int OnShell(ssh_session, ssh_channel, void* self);
  static int OnRefused(ssh_session, ssh_channel, const char*, void*);
  static int OnEnvRefused(ssh_session, ssh_channel, const char*, const char*, void*);
  static int OnBridge(int fd, int revents, void* self);

  void StepHandshake();
  void StepBridged();
  bool OpenBridge();
  void ToModem();
  void ToCaller();
  void CloseBridge();
  void Watch(short events);
  void FinishChannel();

  ssh_event event_;
  ssh_session session_ = nullptr;
  ssh_channel channel_ = nullptr;
  std::string peer_;
  Limits limits_;
  ssh_server_callbacks_struct serverCallbacks_{};
  ssh_channel_callbacks_struct channelCallbacks_{};
  Stage stage_ = Stage::kHandshake;
  bool inEvent_ = false;
  bool authenticated_ = false;
  bool shellRequested_ = false;
  bool channelClosedByCaller_ = false;
  std::uint32_t authFailures_ = 0;

  int bridgeFd_ = -1;  // our end of the socket pair
  int modemEnd_ = -1;  // until taken
  short watched_ = 0;  // events the door's poll watches on bridgeFd_
  bool modemHungUp_ = false;
  bool heldBack_ = false;  // caller bytes left in libssh for want of room
  std::string toModem_;
  std::string toCaller_;
};

}  // namespace quorven::host
