// The hunt group: nodes of one installation sharing one published port. Every node
// binds the port with SO_REUSEPORT, so the kernel spreads new connections over the
// nodes that listen. A node whose line is in use passes a connection on to another node
// of the group: it sends the descriptor (SCM_RIGHTS) over a Unix socket in the group's
// directory, one socket per node ("PID-N.node"), and keeps its own copy until the other
// node answers that it took the call. A node that says no, ends, or does not answer in
// time is passed over for the next; when none takes it, the caller gets the busy
// message from the node it reached. A node that ends with a passed call in its hands
// after taking it has already rung; one that ends before has lost nothing, since the
// sender still holds the connection.
#pragma once

#include <poll.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/line/incoming_call.h"

namespace quorven::host {

class HuntHost {
 public:
  virtual ~HuntHost() = default;
  // A call another node passed on. True when this node takes it (the call is then
  // this node's, its descriptor too); false leaves the descriptor to the group.
  virtual bool TakePassedCall(const IncomingCall& call, std::int64_t nowMs) = 0;
  // No node of the group took the call: it is busy. The descriptor is the host's.
  virtual void NobodyFree(IncomingCall call, std::int64_t nowMs) = 0;
};

class HuntGroup {
 public:
  // How long a node waits for another node's answer before it tries the next.
  static constexpr std::int64_t kAnswerMs = 1000;

  // Joins the group whose directory is dir (created mode 0700, refused when it is
  // another user's). Throws HostError 68 when the node's socket cannot be made.
  HuntGroup(std::filesystem::path dir, HuntHost& host);
  ~HuntGroup();
  HuntGroup(const HuntGroup&) = delete;
  HuntGroup& operator=(const HuntGroup&) = delete;

  // The descriptors to poll; Handle takes each that became ready.
  void AddPollFds(std::vector<pollfd>& fds) const;
  void Handle(const pollfd& p, std::int64_t nowMs);
  std::int64_t NextDeadlineMs() const;
  void ServiceTimers(std::int64_t nowMs);

  // Passes a call on to another node (answers come through Handle).
  void PassOn(IncomingCall call, std::int64_t nowMs);
  // For a node that stops: Leave takes it out of the group (no node passes calls here
  // any more); PassOnNow then passes a call on and waits for the answers, true when
  // another node took it. The descriptor stays the caller's to close either way.
  void Leave();
  bool PassOnNow(const IncomingCall& call);
  // Waits for the answers to the calls being passed on (trying further nodes as
  // needed) and returns those that no node took.
  std::vector<IncomingCall> FinishPassing();
  // Calls handed over that wait for an answer.
  std::size_t Passing() const { return passing_.size(); }

 private:
  struct Pass {
    IncomingCall call;
    std::vector<std::string> peers;  // socket names still to try
    int fd = -1;
    std::int64_t deadlineMs = 0;
  };
  std::vector<std::string> Peers();
  bool TryNext(Pass& pass, std::int64_t nowMs);
  bool WaitForTaker(Pass& pass);
  void Settle(std::size_t index, bool taken, std::int64_t nowMs);
  void AcceptPeers();
  void Receive(int fd, std::int64_t nowMs);

  std::filesystem::path dir_;
  std::filesystem::path own_;
  HuntHost& host_;
  int listenFd_ = -1;
  std::vector<int> inbound_;
  std::vector<Pass> passing_;
  std::size_t rotation_ = 0;
};

// The group directory of the modem on address:port under root.
std::filesystem::path HuntGroupDir(const std::filesystem::path& root, const std::string& address,
                                   int port);

}  // namespace quorven::host
