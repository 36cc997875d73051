// The virtual modem's receive on the program's thread: on line without a child, a
// program that finds nothing waiting takes the caller's bytes from the socket itself,
// through the same telnet and character set path as the I/O thread, so that they reach
// it without a wake-up of the I/O thread between. The I/O thread still reads whatever
// the program leaves (negotiation, carrier loss, bytes for a program busy elsewhere).
#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "host/line/virtual_modem.h"
#include "host/line/virtual_modem_detail.h"

namespace quorven::host {

using namespace modem_detail;

std::int64_t modem_detail::SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Receives only into an empty buffer, so nothing is ever dropped here, and never beside
// a receive of the I/O thread (it lets the lock go around its recv): two receives at
// once could hand the program the later bytes first.
void VirtualModem::ReceiveForProgram(std::unique_lock<std::mutex>& lock) {
  if (!toProgram_.empty() || !ProgramReceives()) return;
  programAskedMs_ = SteadyMs();
  if (receiving_) {
    programWaits_ = true;  // the I/O thread stops after its receive in flight
    receiveDone_.wait(lock, [this] { return !receiving_; });
    programWaits_ = false;
  }
  // As much as the program's buffer holds, in one system call: telnet and the character
  // set only shorten it, but for the bytes the character set held back before.
  const std::size_t room = options_.receiveBufferBytes;
  const std::size_t held = charset_->CallerBytesHeld();
  const std::size_t most = room > held ? room - held : 1;
  char* const buffer = programReceive_.AtLeast(most);
  for (int i = 0; i < kReadsPerWake && toProgram_.empty() && ProgramReceives(); ++i) {
    const ssize_t n = recv(callerFd_, buffer, most, MSG_DONTWAIT);
    if (n > 0) {
      stats_.receivedByProgram += static_cast<std::size_t>(n);
      // Room for all the receive may hand on (never more than came and what the
      // character set held), which comes in several pieces (before and after each
      // newline or IAC pair): growing for a later piece would copy the earlier ones.
      toProgram_.reserve(static_cast<std::size_t>(n) + held);
      CallerBytesForProgram({buffer, static_cast<std::size_t>(n)});
      if (static_cast<std::size_t>(n) < most) return;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n < 0 && errno == EINTR) continue;
    CallerGone();
    return;
  }
}

// What the receive makes for the caller (telnet answers) goes at once, as a program
// write does; a new queue or a new deadline of the character set (its probe, a held
// key) is the I/O thread's to look at.
void VirtualModem::CallerBytesForProgram(std::string_view bytes) {
  const bool wasIdle = toCaller_.empty();
  const auto charsetDeadline = charset_->Deadline();
  telnet_->Receive(bytes);
  if (callerFd_ < 0) return;
  if (wasIdle && !toCaller_.empty() && !pacer_.Limited()) SendQueued();
  if ((wasIdle && !toCaller_.empty()) || charset_->Deadline() != charsetDeadline) Wake();
}

// The program's wait descriptor watches the caller's socket exactly while the program
// receives from it; it is taken out before the I/O thread may close it. Called after
// every change of the call's state under the lock.
void VirtualModem::WatchCallerForProgram() {
  const int wanted = ProgramReceives() ? callerFd_ : -1;
  if (wanted == watchedFd_) return;
  if (watchedFd_ >= 0) epoll_ctl(waitFd_, EPOLL_CTL_DEL, watchedFd_, nullptr);
  if (wanted >= 0) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wanted;
    if (epoll_ctl(waitFd_, EPOLL_CTL_ADD, wanted, &event) != 0) {
      watchedFd_ = -1;
      return;
    }
  }
  watchedFd_ = wanted;
  // Out of the program's hands: the I/O thread reads again at once.
  if (wanted < 0 && callerHeldUntilMs_ != 0) {
    callerHeldUntilMs_ = 0;
    Wake();
  }
}

// The I/O thread saw caller bytes arrive: while the program received for itself a
// moment ago it will take them, and the I/O thread looks again only when that moment
// has passed (without watching for them meanwhile, so it does not spin on them).
bool VirtualModem::LeaveToProgram(std::int64_t steadyMs) {
  if (!ProgramReceives() || watchedFd_ != callerFd_) return false;
  const std::int64_t until = programAskedMs_ + options_.programAttentionMs;
  if (steadyMs >= until) return false;
  callerHeldUntilMs_ = until;
  return true;
}

bool VirtualModem::CallerHeld(std::int64_t steadyMs) const {
  return steadyMs < callerHeldUntilMs_ && ProgramReceives();
}

}  // namespace quorven::host
