// The built-in modem's SSH front door: a listener of its own, on a thread of its own,
// that answers SSH connections through libssh's server side and hands each caller
// whose shell is open to the modem (VirtualModem::OfferConnection), where it rings
// like a telnet call. One poll (libssh's event loop) serves the listener and every
// connection; nothing blocks on one caller. Bounded: a cap on connections still in
// their handshake (and on those from one address), a deadline from connect to an open
// shell, a cap on connections in all.
#pragma once

#include <libssh/libssh.h>
#include <libssh/server.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "host/clock.h"
#include "host/line/ssh_call.h"
#include "host/line/virtual_modem.h"

namespace quorven::host {

struct SshDoorOptions {
  std::string address = "127.0.0.1";
  int port = 0;                       // 0: any free port (see ListeningPort)
  std::filesystem::path hostKeyFile;  // made on first start (see ssh_host_key.h)
  std::string password;               // empty: any user, no password asked
  int handshakeMs = 30000;            // from connect to an open shell
  int closeLingerMs = 2000;           // a closing connection's time to say goodbye
  int maxHandshakes = 16;             // connections not yet in their shell
  int maxHandshakesPerAddress = 4;
  int maxConnections = 32;
  int maxAuthFailures = 3;
  bool sharePort = false;  // the nodes of a hunt group all listen on the port
};

struct SshDoorStats {
  std::uint64_t accepted = 0;   // connections taken on
  std::uint64_t offered = 0;    // callers handed to the modem
  std::uint64_t refused = 0;    // closed at once: a cap was reached
  std::uint64_t displaced = 0;  // handshakes dropped to make room for a newer one
  std::uint64_t timedOut = 0;   // no shell before the deadline, or no goodbye
  std::uint64_t authFailures = 0;
};

class SshDoor {
 public:
  using Offer = std::function<void(IncomingCall)>;

  // Reads or makes the host key and starts listening; throws HostError 68 when either
  // fails. offer is called on the door's thread. A given clock must outlive the door.
  SshDoor(SshDoorOptions options, Offer offer);
  SshDoor(SshDoorOptions options, Offer offer, Clock& clock);
  ~SshDoor();
  SshDoor(const SshDoor&) = delete;
  SshDoor& operator=(const SshDoor&) = delete;

  int ListeningPort() const { return port_; }
  SshDoorStats Stats();

 private:
  struct Connection {
    Connection(ssh_bind bind, ssh_event event, int fd, const std::string& peer,
               const SshCall::Limits& limits, std::string from, std::int64_t deadline)
        : call(bind, event, fd, peer, limits), address(std::move(from)), deadlineMs(deadline) {}
    SshCall call;
    std::string address;  // the peer without its port
    std::int64_t deadlineMs;
    std::uint32_t failuresCounted = 0;
  };

  static int OnWake(int fd, int revents, void* self);
  static int OnListen(int fd, int revents, void* self);
  void Run();
  void TimeJumped();
  void Accept(std::int64_t nowMs);
  bool MakeRoomFor(const std::string& address);
  void Serve(std::int64_t nowMs);
  int PollTimeout(std::int64_t nowMs);

  const SshDoorOptions options_;
  Offer offer_;
  RealClock realClock_;
  Clock& clock_;
  int jumpListener_ = 0;
  ssh_bind bind_ = nullptr;
  ssh_event event_ = nullptr;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  int port_ = 0;
  bool listenReady_ = false;
  std::int64_t listenPausedUntilMs_ = 0;
  std::list<Connection> connections_;  // oldest first; only the door's thread

  std::mutex mutex_;
  bool stopping_ = false;
  SshDoorStats stats_;
  std::thread thread_;
};

}  // namespace quorven::host
