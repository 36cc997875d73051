// The hunt group's hand-over of calls between nodes; see hunt_group.h.
#include "host/line/hunt_group.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "host/error.h"
#include "host/marker.h"

namespace quorven::host {

namespace {

constexpr char kSuffix[] = ".node";
// Counts the flag byte, which leaves 255 bytes for the peer's text; SendCall cuts a longer one.
constexpr std::size_t kMaxMessage = 256;
constexpr char kTaken = 'Y';
constexpr char kDeclined = 'N';
constexpr std::uint8_t kRawFlag = 1;

// False when the path and its terminating zero do not fit in sun_path. Cutting the path short
// instead would name another socket.
bool Address(const std::filesystem::path& path, sockaddr_un& addr) {
  addr = {};
  addr.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return true;
}

int NewSocket() {
  // SOCK_SEQPACKET keeps message borders, so one recvmsg gets the flag, the text and the
  // descriptor together. Close-on-exec keeps these sockets out of programs the node starts.
  return socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

// One message: a flag byte and the peer's text, the connection's descriptor beside it.
bool SendCall(int fd, const IncomingCall& call) {
  std::string payload(1, static_cast<char>(call.raw ? kRawFlag : 0));
  payload += call.peer.substr(0, kMaxMessage - 1);
  iovec piece{payload.data(), payload.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &piece;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&message);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  // Only the descriptor's number is written here; the kernel makes the receiver its own duplicate.
  // The sender's descriptor stays open and must still be closed by its owner.
  std::memcpy(CMSG_DATA(c), &call.fd, sizeof(int));
  // MSG_NOSIGNAL turns a peer that has gone into an error return instead of a SIGPIPE that would
  // end the node.
  return sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(payload.size());
}

// The call in one message; fd -1 when the message held none.
IncomingCall ReceiveCall(int fd, ssize_t& n) {
  char payload[kMaxMessage];
  iovec piece{payload, sizeof payload};
  // Zeroed so that after a failed recvmsg the loop finds no SCM_RIGHTS header. There is room for
  // more than one descriptor so that extra ones arrive and can be closed.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
  msghdr message{};
  message.msg_iov = &piece;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  n = recvmsg(fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  IncomingCall call;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int passed = -1;
      std::memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
      if (call.fd < 0) {
        call.fd = passed;
      } else {
        close(passed);  // one call per message; more are not ours to keep
      }
    }
  }
  if (n > 0) {
    call.raw = (payload[0] & kRawFlag) != 0;
    call.peer.assign(payload + 1, static_cast<std::size_t>(n) - 1);
  }
  return call;
}

}  // namespace

// Nodes meet only if root, address text and port are all the same; another spelling of the address
// makes another group.
std::filesystem::path HuntGroupDir(const std::filesystem::path& root, const std::string& address,
                                   int port) {
  return root / ("hunt-" + address + "-" + std::to_string(port));
}

HuntGroup::HuntGroup(std::filesystem::path dir, HuntHost& host)
    : dir_(std::move(dir)), host_(host) {
  std::error_code ignored;
  // The directories are made from the outside in, since each needs its parent. An error here is
  // passed over, and the steps below then meet the missing directory.
  std::filesystem::create_directories(dir_.parent_path().parent_path(), ignored);
  EnsurePrivateDir(dir_.parent_path());
  EnsurePrivateDir(dir_);
  // Named after the process, and numbered for a process with more than one modem.
  static std::atomic<int> made{0};
  own_ = dir_ / (std::to_string(getpid()) + "-" + std::to_string(made++) + kSuffix);
  sockaddr_un addr{};
  if (!Address(own_, addr)) {
    throw HostError(code::kDeviceUnavailable, "Device unavailable! (hunt group path too long)");
  }
  unlink(own_.c_str());  // left by an earlier process of the same number
  listenFd_ = NewSocket();
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listenFd_, 16) != 0) {
    const int err = errno;
    // The destructor does not run when the constructor throws, so the socket is closed here. errno
    // is saved first because close may change it.
    if (listenFd_ >= 0) close(listenFd_);
    throw HostError(code::kDeviceUnavailable, "Device unavailable! (hunt group " + own_.string() +
                                                  ": " + std::strerror(err) + ")");
  }
}

// Closing an inbound connection without an answer makes its sender try the next node. Calls still
// in passing_ are dropped with their descriptors; a node that wants to keep them calls
// FinishPassing first.
HuntGroup::~HuntGroup() {
  Leave();
  for (int fd : inbound_) close(fd);
  for (Pass& p : passing_) {
    if (p.fd >= 0) close(p.fd);
    if (p.call.fd >= 0) close(p.call.fd);
  }
}

// The name goes before the socket, so that other nodes stop finding it. Setting -1 makes a second
// call do nothing and keeps the descriptor out of AddPollFds. Passing calls on to others still
// works afterwards.
void HuntGroup::Leave() {
  if (listenFd_ < 0) return;
  unlink(own_.c_str());
  close(listenFd_);
  listenFd_ = -1;
}

void HuntGroup::AddPollFds(std::vector<pollfd>& fds) const {
  if (listenFd_ >= 0) fds.push_back({listenFd_, POLLIN, 0});
  for (int fd : inbound_) fds.push_back({fd, POLLIN, 0});
  // Each entry in passing_ has a connected socket between calls: PassOn adds it only after TryNext
  // succeeds, and Settle either reconnects it or removes it.
  for (const Pass& p : passing_) fds.push_back({p.fd, POLLIN, 0});
}

void HuntGroup::Handle(const pollfd& p, std::int64_t nowMs) {
  if (p.fd == listenFd_) {
    AcceptPeers();
    return;
  }
  if (const auto it = std::find(inbound_.begin(), inbound_.end(), p.fd); it != inbound_.end()) {
    // Taken off the list first, because Receive closes the descriptor or puts it back if no
    // message has come yet.
    inbound_.erase(it);
    Receive(p.fd, nowMs);
    return;
  }
  for (std::size_t i = 0; i < passing_.size(); ++i) {
    if (passing_[i].fd != p.fd) continue;
    char answer = 0;
    const ssize_t n = recv(p.fd, &answer, 1, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    // A closed connection (n is 0) or a receive error counts as a no, just like a declined answer.
    Settle(i, n == 1 && answer == kTaken, nowMs);
    return;
  }
}

std::int64_t HuntGroup::NextDeadlineMs() const {
  std::int64_t next = INT64_MAX;
  for (const Pass& p : passing_) next = std::min(next, p.deadlineMs);
  return next;
}

// The index stays put after Settle, which either removes the entry or gives it a deadline
// kAnswerMs ahead. In the second case the next round steps past it.
void HuntGroup::ServiceTimers(std::int64_t nowMs) {
  for (std::size_t i = 0; i < passing_.size();) {
    if (nowMs >= passing_[i].deadlineMs) {
      Settle(i, false, nowMs);  // no answer in time: the next node
      continue;
    }
    ++i;
  }
}

std::vector<std::string> HuntGroup::Peers() {
  std::vector<std::string> peers;
  DIR* d = opendir(dir_.c_str());
  if (d == nullptr) return peers;
  const std::string self = own_.filename().string();
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    // Leaving out this node's own name keeps it from passing a call to itself. The suffix test
    // drops "." and "..".
    if (name != self && name.ends_with(kSuffix)) peers.push_back(name);
  }
  closedir(d);
  // Each pass starts at another node, so that calls spread over the group.
  std::sort(peers.begin(), peers.end());
  if (!peers.empty()) {
    // With nodes A, B and C the first pass tries A, B, C and the second B, C, A. The list is
    // reversed below so that TryNext can take names off the back cheaply.
    std::rotate(peers.begin(), peers.begin() + static_cast<long>(rotation_++ % peers.size()),
                peers.end());
  }
  std::reverse(peers.begin(), peers.end());  // tried from the back
  return peers;
}

// When no node can be reached, NobodyFree is called before this returns, so the host must be ready
// for that.
void HuntGroup::PassOn(IncomingCall call, std::int64_t nowMs) {
  Pass pass{std::move(call), Peers(), -1, 0};
  if (!TryNext(pass, nowMs)) {
    host_.NobodyFree(std::move(pass.call), nowMs);
    return;
  }
  passing_.push_back(std::move(pass));
}

// Sends the call to the next node that accepts the connection; false when none is left.
bool HuntGroup::TryNext(Pass& pass, std::int64_t nowMs) {
  while (!pass.peers.empty()) {
    const std::filesystem::path path = dir_ / pass.peers.back();
    // Removed before the attempt, so a call is offered to each node at most once and the loop
    // ends.
    pass.peers.pop_back();
    sockaddr_un addr{};
    if (!Address(path, addr)) continue;
    const int fd = NewSocket();
    if (fd < 0) return false;
    // On a non-blocking Unix socket connect succeeds or fails at once. A full queue also fails,
    // but with another error, so the socket file of a busy node stays.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      // Nobody listens there: the socket of a node that was killed.
      if (errno == ECONNREFUSED) unlink(path.c_str());
      close(fd);
      continue;
    }
    if (!SendCall(fd, pass.call)) {
      close(fd);
      continue;
    }
    pass.fd = fd;
    pass.deadlineMs = nowMs + kAnswerMs;
    return true;
  }
  return false;
}

// The index may name another call afterwards, or none, since the entry is erased unless a further
// node was reached.
void HuntGroup::Settle(std::size_t index, bool taken, std::int64_t nowMs) {
  Pass& pass = passing_[index];
  close(pass.fd);
  pass.fd = -1;
  if (taken) {
    close(pass.call.fd);  // the other node holds its own copy
    passing_.erase(passing_.begin() + static_cast<long>(index));
    return;
  }
  if (TryNext(pass, nowMs)) return;
  // Moved out and erased before the host is called, so the group no longer holds a descriptor that
  // now belongs to the host.
  IncomingCall call = std::move(pass.call);
  passing_.erase(passing_.begin() + static_cast<long>(index));
  host_.NobodyFree(std::move(call), nowMs);
}

// Takes all waiting connections until accept4 fails, which on this non-blocking socket includes an
// empty queue. Their messages are read later, through Handle.
void HuntGroup::AcceptPeers() {
  while (true) {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    inbound_.push_back(fd);
  }
}

void HuntGroup::Receive(int fd, std::int64_t nowMs) {
  ssize_t n = 0;
  IncomingCall call = ReceiveCall(fd, n);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
    inbound_.push_back(fd);  // nothing yet
    return;
  }
  bool taken = false;
  // A message without a descriptor, or a sender that has gone, is declined without asking the
  // host.
  if (call.fd >= 0) {
    taken = host_.TakePassedCall(call, nowMs);
    if (!taken) close(call.fd);
  }
  const char answer = taken ? kTaken : kDeclined;
  [[maybe_unused]] const ssize_t sent = send(fd, &answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  close(fd);
}

// Works on a copy of the call that holds the same descriptor number, which WaitForTaker does not
// close.
bool HuntGroup::PassOnNow(const IncomingCall& call) {
  Pass pass{call, Peers(), -1, 0};
  return WaitForTaker(pass);
}

// Waits for one call after another, up to kAnswerMs for each node tried, so three silent nodes
// cost about three seconds. The caller owns the descriptors of the calls returned.
std::vector<IncomingCall> HuntGroup::FinishPassing() {
  std::vector<IncomingCall> left;
  for (Pass& pass : passing_) {
    if (WaitForTaker(pass)) {
      close(pass.call.fd);
    } else {
      left.push_back(std::move(pass.call));
    }
  }
  // Nothing is left to close: WaitForTaker closed the sockets, and each call was closed or moved
  // to the result.
  passing_.clear();
  return left;
}

// Waits for the node the call went to, then tries the rest in turn; true when one
// took it. The call's descriptor is left open.
bool HuntGroup::WaitForTaker(Pass& pass) {
  // A call from PassOnNow has no connection yet, while one from FinishPassing is already waiting
  // on a node. The time 0 is enough because the wait below uses poll and not the deadline.
  if (pass.fd < 0 && !TryNext(pass, 0)) return false;
  while (true) {
    pollfd p{pass.fd, POLLIN, 0};
    char answer = 0;
    const bool answered = poll(&p, 1, static_cast<int>(kAnswerMs)) == 1 &&
                          recv(pass.fd, &answer, 1, MSG_DONTWAIT) == 1 && answer == kTaken;
    close(pass.fd);
    pass.fd = -1;
    if (answered) return true;
    if (!TryNext(pass, 0)) return false;
  }
}

}  // namespace quorven::host
