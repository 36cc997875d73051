// The virtual modem's I/O thread, call handling and child relay; see virtual_modem.h.
#include "host/line/virtual_modem.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "host/error.h"

namespace quorven::host {

namespace {

constexpr std::size_t kChunk = 16 * 1024;
constexpr std::size_t kMaxClosing = 32;
constexpr int kAcceptsPerWake = 64;
constexpr int kReadsPerWake = 4;
constexpr std::int64_t kAcceptBackoffMs = 100;
const char kBusyMessage[] = "\r\nBUSY\r\n";
const char kNoAnswerMessage[] = "\r\nNO ANSWER\r\n";

std::int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
std::int64_t NowMs() {
  return NowUs() / 1000;
}

[[noreturn]] void Unavailable(const std::string& detail) {
  throw HostError(code::kDeviceUnavailable, "Device unavailable! (" + detail + ")");
}

int Listen(const std::string& address, int port, int& boundPort) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(address.empty() ? nullptr : address.c_str(), service.c_str(), &hints, &found) !=
          0 ||
      found == nullptr) {
    Unavailable("cannot resolve " + address);
  }
  int fd = -1;
  for (addrinfo* ai = found; ai != nullptr && fd < 0; ai = ai->ai_next) {
    fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || listen(fd, SOMAXCONN) != 0) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) Unavailable("cannot listen on " + address + ":" + service);
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
  boundPort = bound.ss_family == AF_INET6
                  ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                  : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  return fd;
}

void Signal(int fd) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(fd, &one, sizeof one);
}

void Drain(int fd) {
  std::uint64_t value = 0;
  [[maybe_unused]] const ssize_t n = read(fd, &value, sizeof value);
}

// Appends up to the room left under cap; returns the bytes that did not fit.
std::size_t AppendBounded(std::string& buffer, std::string_view bytes, std::size_t cap) {
  const std::size_t room = buffer.size() < cap ? cap - buffer.size() : 0;
  const std::size_t taken = std::min(room, bytes.size());
  buffer.append(bytes.substr(0, taken));
  return bytes.size() - taken;
}

}  // namespace

VirtualModem::VirtualModem(VirtualModemOptions options)
    : options_(std::move(options)), hayes_(*this) {
  listenFd_ = Listen(options_.address, options_.port, port_);
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  readyFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0 || readyFd_ < 0) {
    for (int fd : {listenFd_, wakeFd_, readyFd_}) {
      if (fd >= 0) close(fd);
    }
    Unavailable("no event descriptor");
  }
  thread_ = std::thread([this] { Run(); });
}

VirtualModem::~VirtualModem() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    Wake();
  }
  thread_.join();
  for (const Closing& c : closing_) deferredClose_.push_back(c.fd);
  for (int fd : {listenFd_, wakeFd_, readyFd_, callerFd_, masterFd_, slaveFd_}) {
    if (fd >= 0) deferredClose_.push_back(fd);
  }
  for (int fd : deferredClose_) close(fd);
}

// ---- The program's side --------------------------------------------------------------

void VirtualModem::Open(const ComSpecParts& spec) {
  std::lock_guard lock(mutex_);
  open_ = true;
  dtr_ = true;
  speed_ = spec.speed;
  toProgram_.clear();
  if (readySignalled_) Drain(readyFd_);
  readySignalled_ = false;
  pacer_.SetRate(options_.pace ? spec.speed / 10 : 0, NowUs());
  Wake();
}

void VirtualModem::Close(bool keepDtr) {
  std::lock_guard lock(mutex_);
  open_ = false;
  toProgram_.clear();
  if (readySignalled_) Drain(readyFd_);
  readySignalled_ = false;
  if (!keepDtr && dtr_) DropDtr();
  spaceFree_.notify_all();
}

void VirtualModem::DropDtr() {
  dtr_ = false;
  switch (hayes_.DtrMode()) {
    case 0:  // DTR ignored
      break;
    case 1:  // back to command mode, call held
      onLine_ = false;
      break;
    case 2:  // hang up
      HangUp();
      break;
    default:  // hang up and reset
      HangUp();
      hayes_.ResetSettings();
      break;
  }
}

std::size_t VirtualModem::BytesWaiting() {
  std::lock_guard lock(mutex_);
  return toProgram_.size();
}

std::string VirtualModem::Read(std::size_t max) {
  std::lock_guard lock(mutex_);
  std::string out = toProgram_.substr(0, max);
  toProgram_.erase(0, out.size());
  if (toProgram_.empty() && readySignalled_) {
    Drain(readyFd_);
    readySignalled_ = false;
  }
  return out;
}

void VirtualModem::Write(std::string_view data) {
  std::unique_lock lock(mutex_);
  if (!open_) return;
  if (!Online()) {
    CommandBytes(data, NowMs());
    return;
  }
  const auto stall = std::chrono::milliseconds(options_.sendStallMs);
  std::size_t pos = 0;
  while (pos < data.size() && Online()) {
    if (toCaller_.size() >= options_.sendBufferBytes) {
      const bool room = spaceFree_.wait_for(lock, stall, [this] {
        return stopping_ || !Online() || toCaller_.size() < options_.sendBufferBytes;
      });
      if (!room || stopping_) break;
      continue;
    }
    const std::size_t n = std::min(kChunk, data.size() - pos);
    ProgramData(data.substr(pos, n), NowMs());
    pos += n;
  }
  stats_.droppedForCaller += data.size() - pos;
}

LineSignals VirtualModem::Signals() {
  std::lock_guard lock(mutex_);
  LineSignals s;
  s.carrier = hayes_.CarrierMode() == 0 || call_ == Call::kConnected;
  s.ring = ringOn_;
  s.clearToSend = open_;
  s.dtr = dtr_;
  return s;
}

std::string VirtualModem::DevicePath() const {
  std::lock_guard lock(mutex_);
  if (!slavePath_.empty()) return slavePath_;
  return "modem:" + options_.address + ":" + std::to_string(port_);
}

VirtualModemStats VirtualModem::Stats() {
  std::lock_guard lock(mutex_);
  VirtualModemStats s = stats_;
  if (telnet_) s.overlongSubnegotiations += telnet_->OverlongSubnegotiations();
  return s;
}

// ---- Hayes actions -------------------------------------------------------------------

void VirtualModem::ToProgram(std::string_view bytes) {
  if (masterFd_ >= 0) {
    AppendBounded(toChild_, bytes, options_.receiveBufferBytes);
    Wake();
    return;
  }
  if (!open_) return;
  stats_.droppedForProgram += AppendBounded(toProgram_, bytes, options_.receiveBufferBytes);
  SetReady();
}

bool VirtualModem::Answer() {
  if (call_ != Call::kRinging) return false;
  call_ = Call::kAnswering;
  ringOn_ = false;
  offHook_ = false;
  connectDueMs_ = NowMs() + options_.answerMs;
  if (options_.answerMs <= 0) Connect(NowMs());
  Wake();
  return true;
}

void VirtualModem::Connect(std::int64_t nowMs) {
  call_ = Call::kConnected;
  onLine_ = true;
  escape_.Restart(nowMs);
  hayes_.Report(HayesResult::kConnect);
}

// Program bytes outside data mode: commands; what follows a command that went on line
// is data, what comes while answering is lost (a real modem is busy with its handshake).
void VirtualModem::CommandBytes(std::string_view bytes, std::int64_t nowMs) {
  const std::size_t used = hayes_.Feed(bytes);
  if (used < bytes.size() && Online()) ProgramData(bytes.substr(used), nowMs);
}

void VirtualModem::HangUp() {
  offHook_ = false;
  if (call_ == Call::kConnected || call_ == Call::kAnswering) EndCall("");
}

void VirtualModem::GoOffHook() {
  offHook_ = true;
  if (call_ == Call::kRinging) {
    ++stats_.busyRejected;
    EndCall(kBusyMessage);
  }
}

bool VirtualModem::ReturnOnline() {
  if (call_ != Call::kConnected) return false;
  onLine_ = true;
  escape_.Restart(NowMs());
  return true;
}

// ---- Data paths ----------------------------------------------------------------------

void VirtualModem::ProgramData(std::string_view bytes, std::int64_t nowMs) {
  const std::int64_t guard = static_cast<std::int64_t>(options_.guardMs) * hayes_.Register(12) / 50;
  escape_.Feed(bytes, nowMs, guard, hayes_.EscapeChar());
  telnet_->Send(bytes);
  Wake();
}

void VirtualModem::OnWireBytes(std::string_view bytes) {
  if (callerFd_ >= 0) toCaller_.append(bytes);
}

void VirtualModem::OnCallerData(std::string_view bytes) {
  if (!Online()) return;
  if (masterFd_ >= 0) {
    stats_.droppedForProgram += AppendBounded(toChild_, bytes, options_.receiveBufferBytes);
    return;
  }
  if (!open_) return;
  stats_.droppedForProgram += AppendBounded(toProgram_, bytes, options_.receiveBufferBytes);
  SetReady();
}

void VirtualModem::SetReady() {
  if (readySignalled_ || toProgram_.empty()) return;
  Signal(readyFd_);
  readySignalled_ = true;
}

void VirtualModem::Wake() {
  Signal(wakeFd_);
}

void VirtualModem::DeferClose(int fd) {
  if (fd >= 0) deferredClose_.push_back(fd);
  Wake();
}

// ---- Calls ---------------------------------------------------------------------------

void VirtualModem::StartCall(int fd, std::int64_t nowMs) {
  callerFd_ = fd;
  toCaller_.clear();
  telnet_ = std::make_unique<TelnetCodec>(static_cast<TelnetCodecEvents&>(*this), options_.raw);
  telnet_->Start();
  call_ = Call::kRinging;
  onLine_ = false;
  rings_ = 0;
  ringOn_ = false;
  nextRingMs_ = nowMs;
  hayes_.SetRegister(1, 0);
  ++stats_.calls;
}

// Ends the call from our side: what is still queued for the caller, then the farewell,
// is flushed before the connection closes.
void VirtualModem::EndCall(const std::string& farewell) {
  CloseMaster();
  if (telnet_) stats_.overlongSubnegotiations += telnet_->OverlongSubnegotiations();
  telnet_.reset();
  std::string out = std::move(toCaller_);
  toCaller_.clear();
  out += farewell;
  Reject(callerFd_, out, NowMs());
  callerFd_ = -1;
  call_ = Call::kNone;
  onLine_ = false;
  ringOn_ = false;
  spaceFree_.notify_all();
}

// The caller closed the connection or it failed.
void VirtualModem::CallerGone() {
  const bool hadCarrier = call_ == Call::kConnected || call_ == Call::kAnswering;
  ++stats_.callerClosed;
  CloseMaster();
  if (telnet_) stats_.overlongSubnegotiations += telnet_->OverlongSubnegotiations();
  telnet_.reset();
  DeferClose(callerFd_);
  callerFd_ = -1;
  toCaller_.clear();
  call_ = Call::kNone;
  onLine_ = false;
  ringOn_ = false;
  spaceFree_.notify_all();
  if (hadCarrier) hayes_.Report(HayesResult::kNoCarrier);
}

void VirtualModem::Reject(int fd, const std::string& message, std::int64_t nowMs) {
  if (fd < 0) return;
  if (closing_.size() >= kMaxClosing) {
    DeferClose(closing_.front().fd);
    closing_.erase(closing_.begin());
  }
  closing_.push_back({fd, message, nowMs + options_.closeLingerMs});
  Wake();
}

void VirtualModem::Ring(std::int64_t nowMs) {
  if (rings_ >= options_.maxRings) {
    ++stats_.unanswered;
    EndCall(kNoAnswerMessage);
    return;
  }
  ++rings_;
  ringOn_ = true;
  ringOffMs_ = nowMs + options_.ringOnMs;
  nextRingMs_ = nowMs + options_.ringPeriodMs;
  hayes_.SetRegister(1, rings_);
  hayes_.Report(HayesResult::kRing);
  const int autoAnswer = hayes_.AutoAnswerRings();
  if (autoAnswer > 0 && rings_ >= autoAnswer && dtr_) Answer();
}

// ---- Child session -------------------------------------------------------------------

std::string VirtualModem::BeginChildSession() {
  std::lock_guard lock(mutex_);
  CloseMaster();
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) Unavailable("no pseudo-terminal");
  char name[128];
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    close(master);
    Unavailable("pseudo-terminal setup failed");
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  // Held open so that the master does not report a hang-up before the child opens it.
  const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    close(master);
    Unavailable("pseudo-terminal open failed");
  }
  masterFd_ = master;
  slaveFd_ = slave;
  slavePath_ = name;
  toChild_.clear();
  // Without a call the child gets a terminal that is hung up already.
  if (call_ != Call::kConnected) CloseMaster();
  Wake();
  return slavePath_;
}

void VirtualModem::EndChildSession() {
  std::lock_guard lock(mutex_);
  CloseMaster();
  slavePath_.clear();
}

// Closing the master hangs the terminal up: the child's session gets SIGHUP and its
// reads end.
void VirtualModem::CloseMaster() {
  if (masterFd_ < 0) return;
  DeferClose(masterFd_);
  DeferClose(slaveFd_);
  masterFd_ = -1;
  slaveFd_ = -1;
  toChild_.clear();
}

// ---- The I/O thread ------------------------------------------------------------------

void VirtualModem::Run() {
  std::vector<pollfd> fds;
  std::vector<Role> roles;
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    for (int fd : deferredClose_) close(fd);
    deferredClose_.clear();
    std::int64_t now = NowMs();
    ServiceTimers(now);
    BuildPollSet(fds, roles);
    const int timeout = PollTimeout(now);
    lock.unlock();
    const int ready = poll(fds.data(), fds.size(), timeout);
    lock.lock();
    if (ready <= 0) continue;
    now = NowMs();
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents != 0) HandleEvent(fds[i], roles[i], now);
    }
  }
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
  if (callerFd_ >= 0) {
    sendArmed_ = !toCaller_.empty() && pacer_.Allowance(NowUs()) > 0;
    add(callerFd_, static_cast<short>(POLLIN | (sendArmed_ ? POLLOUT : 0)), Role::kCaller);
  }
  if (masterFd_ >= 0) {
    const bool full = Online() && toCaller_.size() >= options_.sendBufferBytes;
    const short events = static_cast<short>((full ? 0 : POLLIN) | (toChild_.empty() ? 0 : POLLOUT));
    if (events != 0) add(masterFd_, events, Role::kMaster);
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
  if (NowMs() < listenPausedUntilMs_) next = std::min(next, listenPausedUntilMs_);
  // Paced bytes wait without POLLOUT: wake when the next byte may go (at least 1 ms on,
  // so that a fraction of a millisecond does not turn into a busy loop).
  if (callerFd_ >= 0 && !toCaller_.empty() && !sendArmed_) {
    const std::int64_t us = NowUs();
    const std::int64_t at = pacer_.NextUs(us);
    next = std::min(next, nowMs + std::max<std::int64_t>(1, (at - us + 999) / 1000));
  }
  if (next == INT64_MAX) return -1;
  return static_cast<int>(std::clamp<std::int64_t>(next - nowMs, 0, 60000));
}

void VirtualModem::ServiceTimers(std::int64_t nowMs) {
  if (call_ == Call::kRinging) {
    if (ringOn_ && nowMs >= ringOffMs_) ringOn_ = false;
    if (nowMs >= nextRingMs_) Ring(nowMs);
  }
  if (call_ == Call::kAnswering && nowMs >= connectDueMs_) Connect(nowMs);
  if (Online() && escape_.Due(nowMs)) {
    onLine_ = false;
    hayes_.Report(HayesResult::kOk);
  }
  for (auto it = closing_.begin(); it != closing_.end();) {
    if (nowMs >= it->deadlineMs) {
      DeferClose(it->fd);
      it = closing_.erase(it);
    } else {
      ++it;
    }
  }
}

void VirtualModem::HandleEvent(const pollfd& p, Role role, std::int64_t nowMs) {
  switch (role) {
    case Role::kWake:
      Drain(wakeFd_);
      return;
    case Role::kListen:
      AcceptCalls(nowMs);
      return;
    case Role::kCaller:
      if (p.fd != callerFd_) return;
      if (p.revents & POLLOUT) WriteCaller();
      if (p.fd == callerFd_ && (p.revents & (POLLIN | POLLHUP | POLLERR))) ReadCaller();
      return;
    case Role::kMaster:
      if (p.fd != masterFd_) return;
      if (p.revents & POLLOUT) WriteMaster();
      if (p.fd == masterFd_ && (p.revents & (POLLIN | POLLHUP | POLLERR))) ReadMaster(nowMs);
      return;
    case Role::kClosing:
      ServiceClosing(p);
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
    if (call_ == Call::kNone && !offHook_) {
      StartCall(fd, nowMs);
    } else {
      ++stats_.busyRejected;
      Reject(fd, kBusyMessage, nowMs);
    }
  }
}

void VirtualModem::ReadCaller() {
  char buffer[kChunk];
  for (int i = 0; i < kReadsPerWake && callerFd_ >= 0; ++i) {
    const ssize_t n = recv(callerFd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      telnet_->Receive({buffer, static_cast<std::size_t>(n)});
      if (static_cast<std::size_t>(n) < sizeof buffer) return;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n < 0 && errno == EINTR) continue;
    CallerGone();
    return;
  }
}

void VirtualModem::WriteCaller() {
  const std::size_t allowed = std::min(pacer_.Allowance(NowUs()), toCaller_.size());
  if (allowed == 0) return;
  const ssize_t n = send(callerFd_, toCaller_.data(), allowed, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n > 0) {
    toCaller_.erase(0, static_cast<std::size_t>(n));
    pacer_.Consume(static_cast<std::size_t>(n));
    spaceFree_.notify_all();
    return;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  CallerGone();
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
