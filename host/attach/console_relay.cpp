// The console server while a child program has the local terminal: the child runs on a
// pseudo-terminal, and a thread of the server relays it. What the child writes goes to
// every attacher; what the attachers type, raw, goes to the child. The relay reads the
// child no faster than the slowest attacher takes it, and an attacher that takes nothing
// for the stall limit is dropped, so the child is held up for that long at most.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "host/attach/console_connection.h"
#include "host/attach/console_server.h"

namespace quorven::host::attach {

namespace {
constexpr int kLastOutputWaitMs = 20;
// For a sysop who attaches while a program runs: the relay keeps no picture of its
// screen, so without a word the terminal would stay blank while the keys go to it.
constexpr std::string_view kJoinedChild =
    "\r\n[A program runs on the node's console (the DOS shell, a board, an editor): what it "
    "writes from now on shows here, and your keys go to it.]\r\n";
}  // namespace

void ConsoleServer::Suspend() {
  if (connections_.empty() || relay_.joinable() || !OpenChildTerminal()) return;
  for (auto& c : connections_) {
    c->out += EncodeChild(true);
    Flush(*c);
  }
  Reap();
  relay_ = std::thread([this] { Relay(); });
}

void ConsoleServer::Resume() {
  if (!relay_.joinable()) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t w = write(stopRelay_, &one, sizeof one);
  relay_.join();
  CloseChildTerminal();
  // The node draws its screen again at its next present; every attacher gets it whole.
  presentedVersion_ = ~std::uint64_t{0};
  for (auto& c : connections_) {
    c->out += EncodeChild(false);
    Flush(*c);
  }
  Reap();
}

bool ConsoleServer::OpenChildTerminal() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    CloseChildTerminal();
    return false;
  }
  const char* name = ptsname(master_);
  stopRelay_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (name == nullptr || stopRelay_ < 0) {
    CloseChildTerminal();
    return false;
  }
  childTerminal_ = name;
  slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  childEnded_ = false;
  ChildSize();
  return true;
}

void ConsoleServer::CloseChildTerminal() {
  for (int* fd : {&master_, &slave_, &stopRelay_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  childTerminal_.clear();
}

void ConsoleServer::ChildSize() {
  if (master_ < 0) return;
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(sysopRows_ > 0 ? sysopRows_ : ScreenBuffer::kRows);
  ws.ws_col = static_cast<unsigned short>(sysopCols_ > 0 ? sysopCols_ : ScreenBuffer::kCols);
  ioctl(master_, TIOCSWINSZ, &ws);
}

void ConsoleServer::ChildInput(std::string_view bytes) {
  if (master_ < 0) return;  // raw input only while a child has the terminal
  while (!bytes.empty()) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // the child reads nothing now: what it has not taken is lost, as typed ahead
    }
  }
}

bool ConsoleServer::RelayChildOutput() {
  char buf[frame::kMaxRawBytes];
  const ssize_t n = read(master_, buf, sizeof buf);
  if (n <= 0) {
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) childEnded_ = true;
    return false;
  }
  const std::string frame = EncodeOutput({buf, static_cast<std::size_t>(n)});
  for (auto& c : connections_) {
    c->out += frame;
    Flush(*c);
  }
  return true;
}

bool ConsoleServer::ChildOutputFits() const {
  return std::all_of(connections_.begin(), connections_.end(),
                     [](const auto& c) { return c->out.size() - c->sent < kChildBacklog; });
}

void ConsoleServer::Relay() {
  std::vector<pollfd> fds;
  while (true) {
    // The child is read only while every attacher has taken most of what it was sent.
    const bool readChild = ChildOutputFits() && !childEnded_;
    bool pending = false;
    fds.assign(
        {{stopRelay_, POLLIN, 0}, {listen_, POLLIN, 0}, {readChild ? master_ : -1, POLLIN, 0}});
    for (const auto& c : connections_) {
      const bool waits = c->sent < c->out.size();
      pending = pending || waits;
      fds.push_back({c->fd, static_cast<short>(POLLIN | (waits ? POLLOUT : 0)), 0});
    }
    // While output waits, the stall limit is looked at every second.
    if (poll(fds.data(), fds.size(), pending ? 1000 : -1) < 0 && errno != EINTR) return;
    if ((fds[0].revents & POLLIN) != 0) {
      // The child has ended: what it wrote last still goes out, as far as it fits. Its
      // last bytes may reach the master a moment after its end: a short wait for them.
      for (int i = 0; i < 16 && ChildOutputFits() && !childEnded_; ++i) {
        pollfd last{master_, POLLIN, 0};
        if (poll(&last, 1, kLastOutputWaitMs) != 1 || !RelayChildOutput()) break;
      }
      return;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      const std::size_t before = connections_.size();
      Accept();
      if (connections_.size() > before) {
        Connection& c = *connections_.back();
        c.wantsScreen = false;  // it joins the child's terminal, not the node's screen
        c.out += EncodeChild(true);
        c.out += EncodeOutput(kJoinedChild);
        Flush(c);
      }
    }
    if ((fds[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0) RelayChildOutput();
    for (std::size_t i = 3; i < fds.size(); ++i) {
      auto it = std::find_if(connections_.begin(), connections_.end(),
                             [fd = fds[i].fd](const auto& c) { return c->fd == fd; });
      if (it == connections_.end()) continue;
      Connection& c = **it;
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) Read(c);
      // Flushed each round: an attacher that takes nothing meets the stall limit.
      if (!c.dead) Flush(c);
    }
    Reap();
    if (connections_.empty()) HangUpChild();
  }
}

// The last sysop left (detached, or the connection dropped) while the program runs:
// nobody can type to it any more, and a node whose DOS shell waits for its exit answers
// no call. Its terminal hangs up, as a real one that goes away does: the kernel sends
// the program SIGHUP, and the node takes its calls again once it has ended.
void ConsoleServer::HangUpChild() {
  if (master_ < 0) return;
  close(master_);
  master_ = -1;
}

}  // namespace quorven::host::attach
