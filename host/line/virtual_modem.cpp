// The virtual modem: the program's side, the Hayes actions and the calls; see
// virtual_modem.h.
#include "host/line/virtual_modem.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "host/error.h"
#include "host/line/byte_copy.h"
#include "host/line/caller_gate.h"
#include "host/line/virtual_modem_detail.h"

namespace quorven::host {

using namespace modem_detail;

namespace modem_detail {

void Unavailable(const std::string& detail) {
  throw HostError(code::kDeviceUnavailable, "Device unavailable! (" + detail + ")");
}

void Signal(int fd) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(fd, &one, sizeof one);
}

void Drain(int fd) {
  std::uint64_t value = 0;
  [[maybe_unused]] const ssize_t n = read(fd, &value, sizeof value);
}

int Listen(const std::string& address, int port, bool sharePort, int& boundPort) {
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
  int failure = 0;
  for (addrinfo* ai = found; ai != nullptr && fd < 0; ai = ai->ai_next) {
    fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (sharePort) setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    if (bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || listen(fd, SOMAXCONN) != 0) {
      failure = errno;
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) {
    Unavailable("cannot listen on " + address + ":" + service +
                (failure != 0 ? std::string(": ") + std::strerror(failure) : std::string()));
  }
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
  boundPort = bound.ss_family == AF_INET6
                  ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                  : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  return fd;
}

}  // namespace modem_detail

namespace {

// Appends up to the room left under cap; returns the bytes that did not fit.
std::size_t AppendBounded(std::string& buffer, std::string_view bytes, std::size_t cap) {
  const std::size_t room = buffer.size() < cap ? cap - buffer.size() : 0;
  const std::size_t taken = std::min(room, bytes.size());
  AppendBytes(buffer, bytes.substr(0, taken));
  return bytes.size() - taken;
}

}  // namespace

VirtualModemOptions ScaleModemTimes(VirtualModemOptions options, double scale) {
  if (!(scale > 0)) return options;
  for (int* ms : {&options.ringOnMs, &options.ringPeriodMs, &options.guardMs, &options.answerMs,
                  &options.closeLingerMs, &options.charsetAnswerMs}) {
    *ms = std::max(1, static_cast<int>(*ms / scale));
  }
  return options;
}

VirtualModem::VirtualModem(VirtualModemOptions options)
    : VirtualModem(std::move(options), realClock_) {}

VirtualModem::VirtualModem(VirtualModemOptions options, Clock& clock)
    : options_(std::move(options)), clock_(clock), hayes_(*this) {
  listenFd_ = Listen(options_.address, options_.port, options_.hunt, port_);
  try {
    JoinGroupAndGate();
  } catch (...) {
    close(listenFd_);
    throw;
  }
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  readyFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  ringFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  waitFd_ = epoll_create1(EPOLL_CLOEXEC);
  epoll_event ready{};
  ready.events = EPOLLIN;
  ready.data.fd = readyFd_;
  if (wakeFd_ < 0 || readyFd_ < 0 || ringFd_ < 0 || waitFd_ < 0 ||
      epoll_ctl(waitFd_, EPOLL_CTL_ADD, readyFd_, &ready) != 0) {
    for (int fd : {listenFd_, wakeFd_, readyFd_, ringFd_, waitFd_}) {
      if (fd >= 0) close(fd);
    }
    Unavailable("no event descriptor");
  }
  jumpListener_ = clock_.AddJumpListener([this] { TimeJumped(); });
  thread_ = std::thread([this] { Run(); });
}

VirtualModem::~VirtualModem() {
  clock_.RemoveJumpListener(jumpListener_);
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    Wake();
  }
  thread_.join();
  if (hunt_) PassOnWhenStopping();
  for (const Closing& c : closing_) deferredClose_.push_back(c.fd);
  for (const IncomingCall& c : offered_) deferredClose_.push_back(c.fd);
  for (int fd : {listenFd_, wakeFd_, readyFd_, waitFd_, ringFd_, callerFd_, masterFd_, slaveFd_}) {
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
  WatchCallerForProgram();
  Wake();
}

void VirtualModem::Close(bool keepDtr) {
  std::lock_guard lock(mutex_);
  open_ = false;
  toProgram_.clear();
  if (readySignalled_) Drain(readyFd_);
  readySignalled_ = false;
  if (!keepDtr && dtr_) DropDtr();
  WatchCallerForProgram();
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
  std::unique_lock lock(mutex_);
  ReceiveForProgram(lock);
  WatchCallerForProgram();
  return toProgram_.size();
}

std::string VirtualModem::Read(std::size_t max) {
  std::unique_lock lock(mutex_);
  if (ProgramReceives()) programAskedMs_ = SteadyMs();  // it takes what the I/O thread held
  if (max > 0) ReceiveForProgram(lock);
  WatchCallerForProgram();
  std::string out;
  if (max >= toProgram_.size()) {
    out.swap(toProgram_);  // all of it, without a copy
  } else {
    out = toProgram_.substr(0, max);
    toProgram_.erase(0, max);
  }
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
    WatchCallerForProgram();
    return;
  }
  // In pieces that fit the room left for the caller, so that a waiting write wakes once
  // a piece's room is free, not at each burst that leaves.
  const std::size_t most = std::max<std::size_t>(1, options_.sendBufferBytes);
  std::size_t pos = 0;
  while (pos < data.size() && Online()) {
    const std::size_t n = std::min({kChunk, data.size() - pos, most});
    if (RoomForCaller() < n) {
      if (!WaitForRoom(lock, n)) break;
      continue;
    }
    ProgramData(data.substr(pos, n), NowMs());
    pos += n;
  }
  stats_.droppedForCaller += data.size() - pos;
  WatchCallerForProgram();
}

std::size_t VirtualModem::RoomForCaller() const {
  const std::size_t queued = toCaller_.size();
  return queued < options_.sendBufferBytes ? options_.sendBufferBytes - queued : 0;
}

// Waits for `wanted` bytes of room for the caller; false when nothing left for the
// caller for the stall time, or the modem stops. A caller that has taken nothing since a
// write gave up on it is still stalled: later writes give up at once, as bytes sent into a
// full modem are lost, instead of each waiting out the stall time again (a display file
// would hold the node for its lines times that, deaf to its keys, signals and timers).
bool VirtualModem::WaitForRoom(std::unique_lock<std::mutex>& lock, std::size_t wanted) {
  if (callerStalled_) return false;
  const std::int64_t startMs = NowMs();
  bool stalled = false;
  roomWanted_ = wanted;
  while (!stopping_ && Online() && RoomForCaller() < wanted) {
    const std::int64_t giveUpMs = std::max(startMs, lastSentMs_) + options_.sendStallMs;
    const std::int64_t now = NowMs();
    if (now >= giveUpMs) {
      stalled = true;
      break;
    }
    const int timeoutMs = clock_.PollTimeoutMs(now, giveUpMs);
    if (timeoutMs < 0) {
      spaceFree_.wait(lock);
    } else {
      spaceFree_.wait_for(lock, std::chrono::milliseconds(timeoutMs));
    }
  }
  roomWanted_ = 0;
  callerStalled_ = stalled;
  return !stalled && !stopping_;
}

LineSignals VirtualModem::Signals() {
  std::lock_guard lock(mutex_);
  if (ringSignalled_) {
    Drain(ringFd_);
    ringSignalled_ = false;
  }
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

std::string VirtualModem::PeerAddress() const {
  std::lock_guard lock(mutex_);
  return peerAddress_;
}

std::string VirtualModem::CallerCharset() const {
  std::lock_guard lock(mutex_);
  return charset_ && charset_->Utf8() ? "utf8" : "cp437";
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
  const auto deadline = escape_.Deadline();
  escape_.Feed(bytes, nowMs, guard, hayes_.EscapeChar());
  const bool wasIdle = toCaller_.empty();
  const auto charsetDeadline = charset_->Deadline();
  sendDirect_ = wasIdle && !pacer_.Limited();
  charset_->FromProgram(bytes, nowMs);
  sendDirect_ = false;
  // A queue that was there already is being sent, or waits for its pacing time: only a
  // new queue or a new deadline needs the I/O thread to look again.
  if ((wasIdle && !toCaller_.empty()) || escape_.Deadline() != deadline ||
      charset_->Deadline() != charsetDeadline) {
    Wake();
  }
}

// Translated for the caller, or the modem's own probe: neither holds an IAC byte
// unless it is code page 437 passing as it is.
void VirtualModem::CharsetToCaller(std::string_view bytes) {
  if (telnet_) telnet_->Send(bytes);
}

// An unpaced program write that finds nothing queued goes to the socket at once, from
// the program's thread and with the lock held, as a plain socket write would; only what
// the socket does not take is queued, for the I/O thread. A failure is left to it too.
void VirtualModem::OnWireBytes(std::string_view bytes) {
  if (callerFd_ < 0) return;
  if (sendDirect_ && toCaller_.empty()) {
    const ssize_t n = send(callerFd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      lastSentMs_ = NowMs();
      callerStalled_ = false;
    }
  }
  toCaller_.Append(bytes);
}

void VirtualModem::OnCallerData(std::string_view bytes) {
  if (Online()) charset_->FromCaller(bytes, NowMs());
}

void VirtualModem::CharsetToProgram(std::string_view bytes) {
  if (!Online()) return;  // a key held by the probe, released in command mode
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

std::string modem_detail::PeerOf(int fd) {
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return "";
  char host[NI_MAXHOST];
  char port[NI_MAXSERV];
  if (getnameinfo(reinterpret_cast<sockaddr*>(&peer), size, host, sizeof host, port, sizeof port,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return "";
  }
  const std::string name(host);
  if (name.find(':') != std::string::npos) return "[" + name + "]:" + port;
  return name + ":" + port;
}

void VirtualModem::StartCall(IncomingCall call, std::int64_t nowMs) {
  if (gate_) gate_->CallStarted(call.peer);
  callerFd_ = call.fd;
  callRaw_ = call.raw;
  peerAddress_ = std::move(call.peer);
  toCaller_.Clear();
  callerStalled_ = false;
  programAskedMs_ = 0;
  callerHeldUntilMs_ = 0;
  telnet_ = std::make_unique<TelnetCodec>(static_cast<TelnetCodecEvents&>(*this), call.raw);
  charset_ = std::make_unique<CallCharset>(
      static_cast<CallCharsetEvents&>(*this), options_.charset,
      CharsetTimes{options_.charsetAnswerMs, options_.charsetHoldMs, options_.sendBufferBytes});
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
  if (charset_ && telnet_) charset_->Release();
  CloseMaster();
  if (telnet_) stats_.overlongSubnegotiations += telnet_->OverlongSubnegotiations();
  telnet_.reset();
  toCaller_.Consume(inFlight_);  // a send in flight finishes these (see WriteCaller)
  std::string out = toCaller_.TakeAll();
  out += farewell;
  Reject(callerFd_, out, NowMs());
  if (gate_ && callerFd_ >= 0) gate_->CallEnded();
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
  if (gate_ && callerFd_ >= 0) gate_->CallEnded();
  callerFd_ = -1;
  toCaller_.Clear();
  call_ = Call::kNone;
  onLine_ = false;
  ringOn_ = false;
  spaceFree_.notify_all();
  if (hadCarrier) hayes_.Report(HayesResult::kNoCarrier);
}

// A new connection passes the gate, then rings when the line is free and on hook;
// otherwise another node of the hunt group may take it, or it is busy.
void VirtualModem::TakeConnection(IncomingCall call, std::int64_t nowMs) {
  if (!Admitted(call, nowMs)) return;
  if (LineFree()) {
    StartCall(std::move(call), nowMs);
  } else if (hunt_) {
    hunt_->PassOn(std::move(call), nowMs);
  } else {
    Busy(call.fd, nowMs);
  }
}

void VirtualModem::Busy(int fd, std::int64_t nowMs) {
  ++stats_.busyRejected;
  Reject(fd, kBusyMessage, nowMs);
}

void VirtualModem::OfferConnection(IncomingCall call) {
  std::lock_guard lock(mutex_);
  if (stopping_) {
    close(call.fd);
    return;
  }
  offered_.push_back(std::move(call));
  Wake();
}

void VirtualModem::TakeOffered(std::int64_t nowMs) {
  std::vector<IncomingCall> offered;
  offered.swap(offered_);
  for (IncomingCall& call : offered) TakeConnection(std::move(call), nowMs);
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
  // A sleeper that watches the ring wakes even when no result code reaches the
  // program (quiet mode, or the line not open).
  if (!ringSignalled_) {
    Signal(ringFd_);
    ringSignalled_ = true;
  }
  ringOffMs_ = nowMs + options_.ringOnMs;
  nextRingMs_ = nowMs + options_.ringPeriodMs;
  hayes_.SetRegister(1, rings_);
  hayes_.Report(HayesResult::kRing);
  const int autoAnswer = hayes_.AutoAnswerRings();
  if (autoAnswer > 0 && rings_ >= autoAnswer && dtr_) Answer();
}

}  // namespace quorven::host
