// The SSH front door's listener and loop; see ssh_door.h.
#include "host/line/ssh_door.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/line/ssh_host_key.h"
#include "host/line/virtual_modem_detail.h"

namespace quorven::host {

using namespace modem_detail;

namespace {

// "192.0.2.7:4000" -> "192.0.2.7", "[::1]:4000" -> "[::1]".
std::string AddressOf(const std::string& peer) {
  // The last colon is the one before the port; cutting "[::1]:4000" at its first colon would leave
  // only "[".
  const std::size_t colon = peer.rfind(':');
  return colon == std::string::npos ? peer : peer.substr(0, colon);
}

// The key is loaded first, so a failure there leaves no bind to free. Until release() the SshKey
// frees it on a throw; after that a second free would hit the bind's key.
ssh_bind MakeBind(const SshDoorOptions& options) {
  SshKey key = LoadOrCreateHostKey(options.hostKeyFile);
  ssh_bind bind = ssh_bind_new();
  if (bind == nullptr) Unavailable("no SSH listener");
  // Only what is set here counts: no server configuration file of the machine.
  const bool no = false;
  ssh_bind_options_set(bind, SSH_BIND_OPTIONS_PROCESS_CONFIG, &no);
  // The bind owns the key from here on.
  if (ssh_bind_options_set(bind, SSH_BIND_OPTIONS_IMPORT_KEY, key.get()) != SSH_OK) {
    ssh_bind_free(bind);
    Unavailable("SSH host key " + options.hostKeyFile.string() + " not usable");
  }
  static_cast<void>(key.release());
  return bind;
}

}  // namespace

// Only a reference to realClock_ is passed on here, before that member exists; the other
// constructor builds it before it uses clock_.
SshDoor::SshDoor(SshDoorOptions options, Offer offer)
    : SshDoor(std::move(options), std::move(offer), realClock_) {}

SshDoor::SshDoor(SshDoorOptions options, Offer offer, Clock& clock)
    : options_(std::move(options)), offer_(std::move(offer)), clock_(clock) {
  bind_ = MakeBind(options_);
  // No destructor runs for a constructor that throws, so each failure from here on frees by hand
  // what was acquired.
  try {
    listenFd_ = Listen(options_.address, options_.port, options_.sharePort, port_);
  } catch (...) {
    ssh_bind_free(bind_);
    throw;
  }
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  event_ = ssh_event_new();
  if (wakeFd_ < 0 || event_ == nullptr ||
      ssh_event_add_fd(event_, wakeFd_, POLLIN, OnWake, this) != SSH_OK ||
      ssh_event_add_fd(event_, listenFd_, POLLIN, OnListen, this) != SSH_OK) {
    if (event_ != nullptr) ssh_event_free(event_);
    for (int fd : {listenFd_, wakeFd_}) {
      if (fd >= 0) close(fd);
    }
    ssh_bind_free(bind_);
    Unavailable("no event descriptor");
  }
  // Comes last, since a time jump signals wakeFd_ and the thread uses the bind, the event and both
  // descriptors.
  jumpListener_ = clock_.AddJumpListener([this] { TimeJumped(); });
  thread_ = std::thread([this] { Run(); });
}

// The jump listener goes first, so that it no longer signals wakeFd_, and the thread is joined
// before anything its loop uses is released. A stop that falls between the loop's check and its
// poll is not lost, since the eventfd stays readable.
SshDoor::~SshDoor() {
  clock_.RemoveJumpListener(jumpListener_);
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  Signal(wakeFd_);
  thread_.join();
  connections_.clear();  // each call ends and leaves the event first
  ssh_event_remove_fd(event_, wakeFd_);
  // During an accept pause the listener is already out of the event.
  if (listenPausedUntilMs_ == 0) ssh_event_remove_fd(event_, listenFd_);
  ssh_event_free(event_);
  close(listenFd_);
  close(wakeFd_);
  ssh_bind_free(bind_);
}

SshDoorStats SshDoor::Stats() {
  std::lock_guard lock(mutex_);
  return stats_;
}

int SshDoor::OnWake(int fd, int, void*) {
  // An eventfd stays readable until it is read; left alone, it would make later polls return at
  // once.
  Drain(fd);
  return 0;
}

int SshDoor::OnListen(int, int, void* self) {
  // Only notes the event: Run accepts once the poll has returned, since accepting can add calls to
  // event_ and drop others.
  static_cast<SshDoor*>(self)->listenReady_ = true;
  return 0;
}

// Virtual time moved: the loop looks at the deadlines again.
void SshDoor::TimeJumped() {
  Signal(wakeFd_);
}

void SshDoor::Run() {
  while (true) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    const std::int64_t before = clock_.NowMs();
    ssh_event_dopoll(event_, PollTimeout(before));
    // Read again, since the poll may have waited past a deadline.
    const std::int64_t now = clock_.NowMs();
    if (listenPausedUntilMs_ != 0 && now >= listenPausedUntilMs_) {
      listenPausedUntilMs_ = 0;
      ssh_event_add_fd(event_, listenFd_, POLLIN, OnListen, this);
    }
    if (listenReady_) Accept(now);
    Serve(now);
  }
}

// Waits until the nearest deadline or the end of an accept pause. Calls on the line hold
// INT64_MAX, so with nothing else pending the result is -1, no limit. Longer waits are cut to
// 60000 ms, and the next round works out the rest.
int SshDoor::PollTimeout(std::int64_t nowMs) {
  std::int64_t next = INT64_MAX;
  for (const Connection& c : connections_) next = std::min(next, c.deadlineMs);
  if (listenPausedUntilMs_ != 0) next = std::min(next, listenPausedUntilMs_);
  if (next == INT64_MAX) return -1;
  const int timeout = clock_.PollTimeoutMs(nowMs, next);
  return timeout < 0 ? -1 : std::min(timeout, 60000);
}

void SshDoor::Accept(std::int64_t nowMs) {
  listenReady_ = false;
  // Bounded, so that a burst does not hold up the calls already taken on; connections still queued
  // make the next poll report the listener again.
  for (int i = 0; i < kAcceptsPerWake; ++i) {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors: the connection stays pending, so listening pauses briefly
      // instead of spinning.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        ssh_event_remove_fd(event_, listenFd_);
        listenPausedUntilMs_ = nowMs + kAcceptBackoffMs;
      }
      return;
    }
    const std::string peer = PeerOf(fd);
    const std::string address = AddressOf(peer);
    if (!MakeRoomFor(address)) {
      close(fd);
      std::lock_guard lock(mutex_);
      ++stats_.refused;
      continue;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const SshCall::Limits limits{options_.password, options_.maxAuthFailures};
    connections_.emplace_back(bind_, event_, fd, peer, limits, address,
                              nowMs + options_.handshakeMs);
    std::lock_guard lock(mutex_);
    ++stats_.accepted;
  }
}

// A new connection is refused when all connections are taken or its address already
// holds its share of handshakes; when only the handshakes are full, the oldest one is
// dropped, so a flood cannot keep the next caller out for longer than it floods.
bool SshDoor::MakeRoomFor(const std::string& address) {
  if (connections_.size() >= static_cast<std::size_t>(options_.maxConnections)) return false;
  int handshakes = 0;
  int fromAddress = 0;
  auto oldest = connections_.end();
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    if (it->call.stage() != SshCall::Stage::kHandshake) continue;
    ++handshakes;
    if (it->address == address) ++fromAddress;
    // New connections join at the end of the list, so the first handshake met is the oldest.
    if (oldest == connections_.end()) oldest = it;
  }
  // Tested before anything is dropped, so an address at its share cannot push out others: with the
  // defaults its fifth handshake is refused even when all 16 places are taken.
  if (fromAddress >= options_.maxHandshakesPerAddress) return false;
  if (handshakes >= options_.maxHandshakes && oldest != connections_.end()) {
    connections_.erase(oldest);
    std::lock_guard lock(mutex_);
    ++stats_.displaced;
  }
  return true;
}

void SshDoor::Serve(std::int64_t nowMs) {
  for (auto it = connections_.begin(); it != connections_.end();) {
    SshCall& call = it->call;
    const SshCall::Stage before = call.stage();
    // Adds only what is new since the last round: a call reporting 3 with 2 counted adds 1.
    if (call.authFailures() != it->failuresCounted) {
      std::lock_guard lock(mutex_);
      stats_.authFailures += call.authFailures() - it->failuresCounted;
      it->failuresCounted = call.authFailures();
    }
    if (nowMs >= it->deadlineMs) {
      {
        std::lock_guard lock(mutex_);
        ++stats_.timedOut;
      }
      call.End();
    } else {
      call.Step();
    }
    if (const int fd = call.TakeModemEnd(); fd >= 0) {
      it->deadlineMs = INT64_MAX;  // on the line: as long as the modem keeps it
      {
        std::lock_guard lock(mutex_);
        ++stats_.offered;
      }
      // Called without the lock, so Stats() on another thread does not wait for the offer.
      offer_(IncomingCall{fd, call.peer(), true});
    }
    // Only the change into kClosing sets this deadline; renewed each round, it would keep moving
    // away. Entered at 10000 ms with the default linger, it runs out at 12000.
    if (before != SshCall::Stage::kClosing && call.stage() == SshCall::Stage::kClosing) {
      it->deadlineMs = nowMs + options_.closeLingerMs;
    }
    if (call.stage() == SshCall::Stage::kDone) {
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace quorven::host
