// Terminal input through poll() and read(): an epoll descriptor joins the terminal and a
// timerfd set to the decoder's deadline, so one descriptor tells the caller when to ask.
#include "host/terminal/terminal_input.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>

#include "host/error.h"

namespace quorven::host::terminal {

namespace {

// At most this much is read per call, so a flood cannot hold the caller up.
constexpr size_t kMaxReadPerCall = 16 * 1024;

std::int64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

}  // namespace

TerminalInput::TerminalInput(int fd) : in_(fd), decoder_(*this) {
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (epoll_ < 0 || timer_ < 0) {
    const int err = errno;
    if (epoll_ >= 0) close(epoll_);
    if (timer_ >= 0) close(timer_);
    throw HostError(code::kDeviceUnavailable, "keyboard input: " + std::to_string(err));
  }
  epoll_event ev{};
  ev.events = EPOLLIN;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, timer_, &ev);
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, in_, &ev) != 0) inputOpen_ = false;
}

TerminalInput::~TerminalInput() {
  close(epoll_);
  close(timer_);
}

std::optional<KeyEvent> TerminalInput::Next() {
  ReadWaiting();
  if (count_ == 0) return std::nullopt;
  const KeyEvent k = queue_[head_];
  head_ = (head_ + 1) % kMaxQueued;
  --count_;
  ArmTimer();
  return k;
}

// A report read while waiting for a key (before a reset) still counts as a move here.
MouseState TerminalInput::Mouse() {
  ReadWaiting();
  return mouse_.Reading();
}

int TerminalInput::MouseButtons() {
  ReadWaiting();
  return mouse_.Buttons();
}

void TerminalInput::ResetMouse() {
  mouse_.Reset();
}

void TerminalInput::Reset() {
  decoder_.Reset();
  ArmTimer();
}

void TerminalInput::OnKey(const KeyEvent& key) {
  if (count_ == kMaxQueued) return;  // the buffer is full: the key is lost, as on a PC
  queue_[(head_ + count_) % kMaxQueued] = key;
  ++count_;
}

void TerminalInput::OnMouse(const MouseState& mouse) {
  mouse_.Report(mouse);
}

void TerminalInput::ReadWaiting() {
  // Nothing typed and no deadline due: the one poll of the joined descriptor says so,
  // which keeps an idle node's key polls to a single system call.
  if (!Readable(epoll_)) return;
  std::uint64_t expirations = 0;
  while (read(timer_, &expirations, sizeof expirations) > 0) {
  }
  size_t total = 0;
  char buf[4096];
  while (inputOpen_ && total < kMaxReadPerCall && Readable(in_)) {
    const ssize_t n = read(in_, buf, sizeof buf);
    if (n > 0) {
      decoder_.Feed({buf, static_cast<size_t>(n)}, MonotonicMs());
      total += static_cast<size_t>(n);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      // The terminal has gone (hung up): no more keys will come from it.
      inputOpen_ = false;
      epoll_ctl(epoll_, EPOLL_CTL_DEL, in_, nullptr);
    }
  }
  decoder_.Flush(MonotonicMs());
  ArmTimer();
}

void TerminalInput::ArmTimer() {
  // Queued keys keep the descriptor readable; a pending ESC makes it readable when due.
  itimerspec spec{};
  std::optional<std::int64_t> due = decoder_.Deadline();
  if (count_ > 0) due = MonotonicMs();
  if (due) {
    const std::int64_t ms = std::max<std::int64_t>(*due, 1);
    spec.it_value.tv_sec = static_cast<time_t>(ms / 1000);
    spec.it_value.tv_nsec = static_cast<long>((ms % 1000) * 1'000'000);
  }
  timerfd_settime(timer_, TFD_TIMER_ABSTIME, &spec, nullptr);
}

}  // namespace quorven::host::terminal
