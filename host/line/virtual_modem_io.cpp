// The virtual modem's I/O thread: one poll() over the listening socket, the call, the
// child's terminal and closing connections, with the nearest timer as its timeout.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/line/virtual_modem.h"
#include "host/line/virtual_modem_detail.h"

namespace quorven::host {

using namespace modem_detail;

void VirtualModem::Run() {
  std::vector<pollfd> fds;
  std::vector<Role> roles;
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    WatchCallerForProgram();  // before a descriptor it watched may close
    for (int fd : deferredClose_) close(fd);
    deferredClose_.clear();
    std::int64_t now = NowMs();
    ServiceTimers(now);
    // A paced burst that is due goes at once, without a round through poll().
    if (callerFd_ >= 0 && pacer_.Limited() && !toCaller_.empty() && pacer_.Allowance(NowUs()) > 0) {
      WriteCaller(lock);
    }
    WatchCallerForProgram();
    BuildPollSet(fds, roles);
    int timeout = PollTimeout(now);
    lock.unlock();
    int ready = poll(fds.data(), fds.size(), timeout);
    while (ready >= 0 && WaitAgainForProgram(fds, timeout)) {
      ready = poll(fds.data(), fds.size(), timeout);
    }
    lock.lock();
    if (ready <= 0) continue;
    now = NowMs();
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents != 0) HandleEvent(lock, fds[i], roles[i], now);
    }
  }
}

// Virtual time moved: its timers are served at once, on the thread that moved it, and
// the I/O thread and a stalled write look at the new time.
void VirtualModem::TimeJumped() {
  std::lock_guard lock(mutex_);
  ServiceTimers(NowMs());
  WatchCallerForProgram();
  spaceFree_.notify_all();
  Wake();
}

// Caller bytes that came for a program that receives them itself, or the end of this
// thread's hold on them while the program still does: the wait goes on without the lock,
// with the caller's bytes left out of it. The program holds the lock for much of a busy
// call; taking it at every such wake made the two fight over it (a few per cent of a core
// on this thread, and a wake-up call on the program's at each of its unlocks). Anything
// else in the set, a timer due or a program away for its attention time ends the wait.
bool VirtualModem::WaitAgainForProgram(std::vector<pollfd>& fds, int& timeout) const {
  if (heldCallerSlot_ < 0) return false;
  for (std::size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].revents == 0) continue;
    if (static_cast<int>(i) != heldCallerSlot_ || fds[i].revents != POLLIN) return false;
  }
  const std::int64_t steady = SteadyMs();
  const std::int64_t until =
      programAskedMs_.load(std::memory_order_relaxed) + options_.programAttentionMs;
  if (steady >= until || steady >= timersDueSteadyMs_) return false;
  pollfd& caller = fds[static_cast<std::size_t>(heldCallerSlot_)];
  caller.events = static_cast<short>(caller.events & ~POLLIN);
  caller.revents = 0;
  timeout = static_cast<int>(std::min(until, timersDueSteadyMs_) - steady);
  return true;
}

void VirtualModem::BuildPollSet(std::vector<pollfd>& fds, std::vector<Role>& roles) {
  fds.clear();
  roles.clear();
  auto add = [&](int fd, short events, Role role) {
    fds.push_back({fd, events, 0});
    roles.push_back(role);
  };
  add(wakeFd_, POLLIN, Role::kWake);
  if (NowMs() >= listenPausedUntilMs_) add(listenFd_, POLLIN, Role::kListen);
  heldCallerSlot_ = -1;
  if (callerFd_ >= 0) {
    sendArmed_ = !toCaller_.empty() && pacer_.Allowance(NowUs()) > 0;
    const short in = CallerHeld(SteadyMs()) ? 0 : POLLIN;
    if (ProgramReceives() && watchedFd_ == callerFd_)
      heldCallerSlot_ = static_cast<int>(fds.size());
    add(callerFd_, static_cast<short>(in | (sendArmed_ ? POLLOUT : 0)), Role::kCaller);
  }
  if (masterFd_ >= 0) {
    const bool full = Online() && toCaller_.size() >= options_.sendBufferBytes;
    const short events = static_cast<short>((full ? 0 : POLLIN) | (toChild_.empty() ? 0 : POLLOUT));
    if (events != 0) add(masterFd_, events, Role::kMaster);
  }
  if (hunt_) {
    hunt_->AddPollFds(fds);
    roles.resize(fds.size(), Role::kHunt);
  }
  for (const Closing& c : closing_) {
    // Writable until the farewell is out and our side is shut.
    add(c.fd, static_cast<short>(POLLIN | (c.shut ? 0 : POLLOUT)), Role::kClosing);
  }
}

int VirtualModem::PollTimeout(std::int64_t nowMs) {
  std::int64_t next = INT64_MAX;
  if (call_ == Call::kRinging) {
    next = std::min(next, nextRingMs_);
    if (ringOn_) next = std::min(next, ringOffMs_);
  }
  if (call_ == Call::kAnswering) next = std::min(next, connectDueMs_);
  if (Online()) {
    if (const auto deadline = escape_.Deadline()) next = std::min(next, *deadline);
  }
  for (const Closing& c : closing_) next = std::min(next, c.deadlineMs);
  if (hunt_) next = std::min(next, hunt_->NextDeadlineMs());
  if (callerFd_ >= 0 && charset_) {
    if (const auto deadline = charset_->Deadline()) next = std::min(next, *deadline);
  }
  if (NowMs() < listenPausedUntilMs_) next = std::min(next, listenPausedUntilMs_);
  // Paced bytes wait without POLLOUT: wake when the next burst (or all that is queued)
  // may go, at least 1 ms on, so that a fraction of a millisecond does not turn into a
  // busy loop.
  if (callerFd_ >= 0 && !toCaller_.empty() && !sendArmed_) {
    const std::int64_t us = NowUs();
    const std::int64_t at = pacer_.NextUs(us, toCaller_.size());
    next = std::min(next, nowMs + std::max<std::int64_t>(1, (at - us + 999) / 1000));
  }
  int timeout = next == INT64_MAX ? -1 : clock_.PollTimeoutMs(nowMs, next);
  // Caller bytes left to the program: looked at again when they have been for a while,
  // in steady time whatever the modem's clock.
  const std::int64_t steady = SteadyMs();
  timersDueSteadyMs_ = timeout < 0 ? INT64_MAX : steady + std::min(timeout, 60000);
  if (CallerHeld(steady)) {
    const int held = static_cast<int>(std::max<std::int64_t>(1, callerHeldUntilMs_ - steady));
    timeout = timeout < 0 ? held : std::min(timeout, held);
  }
  return timeout < 0 ? -1 : std::min(timeout, 60000);
}

void VirtualModem::ServiceTimers(std::int64_t nowMs) {
  if (call_ == Call::kRinging) {
    if (ringOn_ && nowMs >= ringOffMs_) ringOn_ = false;
    if (nowMs >= nextRingMs_) Ring(nowMs);
  }
  if (call_ == Call::kAnswering && nowMs >= connectDueMs_) Connect(nowMs);
  if (callerFd_ >= 0 && charset_) charset_->Service(nowMs);
  if (Online() && escape_.Due(nowMs)) {
    onLine_ = false;
    hayes_.Report(HayesResult::kOk);
  }
  if (hunt_) hunt_->ServiceTimers(nowMs);
  for (auto it = closing_.begin(); it != closing_.end();) {
    if (nowMs >= it->deadlineMs) {
      DeferClose(it->fd);
      it = closing_.erase(it);
    } else {
      ++it;
    }
  }
}

void VirtualModem::HandleEvent(std::unique_lock<std::mutex>& lock, const pollfd& p, Role role,
                               std::int64_t nowMs) {
  switch (role) {
    case Role::kWake:
      Drain(wakeFd_);
      TakeOffered(nowMs);
      return;
    case Role::kListen:
      AcceptCalls(nowMs);
      return;
    case Role::kCaller:
      if (p.fd != callerFd_) return;
      if (p.revents & POLLOUT) WriteCaller(lock);
      if (p.fd != callerFd_) return;
      // A hang-up or failure is read at once; bytes may be the program's to take.
      if ((p.revents & (POLLHUP | POLLERR)) != 0 ||
          ((p.revents & POLLIN) != 0 && !LeaveToProgram(SteadyMs()))) {
        ReadCaller(lock);
      }
      return;
    case Role::kMaster:
      if (p.fd != masterFd_) return;
      if (p.revents & POLLOUT) WriteMaster();
      if (p.fd == masterFd_ && (p.revents & (POLLIN | POLLHUP | POLLERR))) ReadMaster(nowMs);
      return;
    case Role::kClosing:
      ServiceClosing(p);
      return;
    case Role::kHunt:
      hunt_->Handle(p, nowMs);
      return;
  }
}

void VirtualModem::AcceptCalls(std::int64_t nowMs) {
  for (int i = 0; i < kAcceptsPerWake; ++i) {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors: the pending connection stays readable, so listening pauses
      // briefly instead of spinning.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        listenPausedUntilMs_ = nowMs + kAcceptBackoffMs;
      }
      return;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    TakeConnection({fd, PeerOf(fd), options_.raw}, nowMs);
  }
}

// The system calls on the caller's socket run without the modem's lock, so that the
// program's reads and writes go on meanwhile. Only this thread starts a call or closes
// a descriptor, so the socket stays the call's until the lock is back; a call ended
// meanwhile (the program hung up) is seen by callerFd_ no longer being it. The program
// receives itself only while no receive of this thread is in flight (receiving_).
void VirtualModem::ReadCaller(std::unique_lock<std::mutex>& lock) {
  char buffer[kChunk];
  const int fd = callerFd_;
  for (int i = 0; i < kReadsPerWake && callerFd_ == fd && !programWaits_; ++i) {
    receiving_ = true;
    lock.unlock();
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    const int error = errno;
    lock.lock();
    receiving_ = false;
    receiveDone_.notify_all();
    if (callerFd_ != fd) return;  // what came belongs to the ended call
    if (n > 0) {
      stats_.receivedByModem += static_cast<std::size_t>(n);
      telnet_->Receive({buffer, static_cast<std::size_t>(n)});
      if (static_cast<std::size_t>(n) < sizeof buffer) return;
      continue;
    }
    if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK)) return;
    if (n < 0 && error == EINTR) continue;
    CallerGone();
    return;
  }
}

// Sends what the pacer allows from the front of the queue. While the lock is let go the
// bytes in flight stay in the ring (held, counted in inFlight_); the program may queue
// more behind them, or end the call, which leaves them to this send.
void VirtualModem::WriteCaller(std::unique_lock<std::mutex>& lock) {
  if (callerFd_ < 0) return;
  iovec pieces[2];
  msghdr message{};
  message.msg_iov = pieces;
  message.msg_iovlen = FrontPieces(pieces, pacer_.Allowance(NowUs()));
  if (message.msg_iovlen == 0) return;
  const int fd = callerFd_;
  for (std::size_t i = 0; i < message.msg_iovlen; ++i) inFlight_ += pieces[i].iov_len;
  toCaller_.Hold();
  lock.unlock();
  const ssize_t n = sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
  const int error = errno;
  lock.lock();
  const std::size_t sent = n > 0 ? static_cast<std::size_t>(n) : 0;
  if (callerFd_ != fd) LeadFarewell(fd, pieces, message.msg_iovlen, sent);
  inFlight_ = 0;
  toCaller_.Release();
  if (callerFd_ != fd) return;
  if (n > 0) {
    Sent(sent);
    return;
  }
  if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK || error == EINTR)) return;
  CallerGone();
}

// A newly queued unpaced write goes at once from the thread that queued it, with the
// lock held, as a plain socket write would; what the socket does not take, and a failure,
// are left to the I/O thread. No other send is in flight: the queue was empty.
void VirtualModem::SendQueued() {
  iovec pieces[2];
  msghdr message{};
  message.msg_iov = pieces;
  message.msg_iovlen = FrontPieces(pieces, toCaller_.size());
  if (message.msg_iovlen == 0 || callerFd_ < 0) return;
  const ssize_t n = sendmsg(callerFd_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n > 0) Sent(static_cast<std::size_t>(n));
}

// Up to `allowed` bytes from the front of the queue as the pieces of one send; how many.
std::size_t VirtualModem::FrontPieces(iovec (&pieces)[2], std::size_t allowed) const {
  allowed = std::min(allowed, toCaller_.size());
  std::size_t count = 0;
  for (std::string_view piece : toCaller_.Pieces()) {
    const std::size_t take = std::min(allowed, piece.size());
    if (take == 0) break;
    pieces[count++] = {const_cast<char*>(piece.data()), take};
    allowed -= take;
  }
  return count;
}

void VirtualModem::Sent(std::size_t bytes) {
  toCaller_.Consume(bytes);
  pacer_.Consume(bytes, !toCaller_.empty());
  lastSentMs_ = NowMs();
  callerStalled_ = false;
  if (roomWanted_ > 0 && RoomForCaller() >= roomWanted_) spaceFree_.notify_all();
}

// The call ended during a send: what of it did not go leads what the closing connection
// still sends (the queue behind it, then the farewell).
void VirtualModem::LeadFarewell(int fd, const iovec* pieces, std::size_t count, std::size_t sent) {
  auto it =
      std::find_if(closing_.begin(), closing_.end(), [&](const Closing& c) { return c.fd == fd; });
  if (it == closing_.end()) return;
  std::string unsent;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t skip = std::min(sent, pieces[i].iov_len);
    sent -= skip;
    unsent.append(static_cast<const char*>(pieces[i].iov_base) + skip, pieces[i].iov_len - skip);
  }
  it->out.insert(0, unsent);
}

void VirtualModem::ReadMaster(std::int64_t nowMs) {
  char buffer[kChunk];
  const ssize_t n = read(masterFd_, buffer, sizeof buffer);
  if (n > 0) {
    const std::string_view bytes(buffer, static_cast<std::size_t>(n));
    if (Online()) {
      ProgramData(bytes, nowMs);
    } else {
      CommandBytes(bytes, nowMs);
    }
    return;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  // Every terminal side is closed: nothing more can come; stop watching.
  CloseMaster();
}

void VirtualModem::WriteMaster() {
  const ssize_t n = write(masterFd_, toChild_.data(), toChild_.size());
  if (n > 0) {
    toChild_.erase(0, static_cast<std::size_t>(n));
    return;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  CloseMaster();
}

void VirtualModem::ServiceClosing(const pollfd& p) {
  auto it = std::find_if(closing_.begin(), closing_.end(),
                         [&](const Closing& c) { return c.fd == p.fd; });
  if (it == closing_.end()) return;
  bool done = false;
  if ((p.revents & POLLOUT) && !it->out.empty()) {
    const ssize_t n = send(it->fd, it->out.data(), it->out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) it->out.erase(0, static_cast<std::size_t>(n));
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) done = true;
  }
  if (!done && it->out.empty() && !it->shut) {
    shutdown(it->fd, SHUT_WR);
    it->shut = true;
  }
  if (!done && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
    char buffer[kChunk];
    for (int i = 0; i < kReadsPerWake; ++i) {
      const ssize_t n = recv(it->fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n < 0 && errno == EINTR) continue;
      done = true;
      break;
    }
  }
  if (done) {
    DeferClose(it->fd);
    closing_.erase(it);
  }
}

}  // namespace quorven::host
