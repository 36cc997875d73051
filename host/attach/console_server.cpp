// ConsoleServer: one epoll descriptor joins the listening socket, every attacher's socket
// and an eventfd for queued keys, so the node's one sleep watches all of them.
#include "host/attach/console_server.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/attach/attach_protocol.h"
#include "host/attach/console_connection.h"
#include "host/attach/peer_credentials.h"
#include "host/error.h"
#include "host/marker.h"

namespace quorven::host::attach {

namespace {

// What one service of the descriptors takes at most, so a flood cannot hold the node up.
constexpr std::size_t kReadPerService = 16 * 1024;
constexpr int kEventsPerService = 16;

sockaddr_un AddressOf(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof addr.sun_path) {
    throw HostError(code::kDeviceUnavailable, "console socket path too long: " + path.string());
  }
  std::memcpy(addr.sun_path, path.c_str(), path.native().size());
  return addr;
}

// Whether a node still serves the socket at path (a connect is answered).
bool Served(const sockaddr_un& addr) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool served = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return served;
}

}  // namespace

ConsoleServer::ConsoleServer(std::filesystem::path socketPath, uid_t owner, NowMs nowMs,
                             Report report, Limits limits)
    : path_(std::move(socketPath)),
      owner_(owner),
      nowMs_(std::move(nowMs)),
      report_(std::move(report)),
      limits_(limits) {
  try {
    Listen();
  } catch (...) {
    Close();
    throw;
  }
}

ConsoleServer::~ConsoleServer() {
  Resume();  // a relay still running ends first
  Close();
}

void ConsoleServer::Listen() {
  EnsurePrivateDir(path_.parent_path());
  const sockaddr_un addr = AddressOf(path_);
  struct stat st {};
  if (lstat(path_.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      throw HostError(code::kDeviceUnavailable,
                      "console socket " + path_.string() + " is taken by a file that is no socket");
    }
    // Another run of this node (one that is already running, as its running marker will
    // tell, or one started beside it with /CLEAR).
    if (Served(addr)) {
      throw HostError(code::kDeviceUnavailable, "console socket " + path_.string() +
                                                    " is served by another run of this node");
    }
    unlink(path_.c_str());  // left by a node that has ended
  }
  listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listen_ < 0) ThrowErrno(errno, "socket", path_);
  if (bind(listen_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    const int err = errno;
    close(listen_);
    listen_ = -1;
    ThrowErrno(err, "bind", path_);
  }
  chmod(path_.c_str(), 0600);
  if (listen(listen_, 4) != 0) ThrowErrno(errno, "listen", path_);
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (epoll_ < 0 || wake_ < 0) ThrowErrno(errno, "epoll", path_);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = listen_;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, listen_, &ev);
  ev.data.fd = wake_;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
}

void ConsoleServer::Close() {
  connections_.clear();
  if (listen_ >= 0) {
    close(listen_);
    unlink(path_.c_str());
  }
  if (epoll_ >= 0) close(epoll_);
  if (wake_ >= 0) close(wake_);
  listen_ = epoll_ = wake_ = -1;
}

void ConsoleServer::Finish(bool keepLastScreen, const ScreenBuffer& last) {
  (void)keepLastScreen;
  Resume();
  // The attached sysops see the last screen before the socket closes under them.
  if (!connections_.empty()) {
    presentedVersion_ = ~std::uint64_t{0};
    Present(last);
  }
  Close();
}

std::optional<KeyEvent> ConsoleServer::PollKey() {
  Service();
  if (keyCount_ == 0) return std::nullopt;
  const KeyEvent key = keys_[keyHead_];
  keyHead_ = (keyHead_ + 1) % kMaxQueuedKeys;
  if (--keyCount_ == 0) {
    std::uint64_t n = 0;
    [[maybe_unused]] const ssize_t r = read(wake_, &n, sizeof n);
  }
  return key;
}

void ConsoleServer::QueueKey(const KeyEvent& key) {
  if (keyCount_ == kMaxQueuedKeys) return;  // the buffer is full: the key is lost, as on a PC
  keys_[(keyHead_ + keyCount_) % kMaxQueuedKeys] = key;
  if (keyCount_++ == 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t r = write(wake_, &one, sizeof one);
  }
}

// A report the reset's own service reads still counts as a move for the next reading.
bool ConsoleServer::MousePresent() {
  Service();
  mouse_.Reset();
  return !connections_.empty();
}

MouseState ConsoleServer::Mouse() {
  Service();
  return mouse_.Reading();
}

int ConsoleServer::MouseButtons() {
  Service();
  return mouse_.Buttons();
}

void ConsoleServer::ReportMouseMotion(bool on) {
  if (on == motion_) return;
  motion_ = on;
  for (auto& c : connections_) {
    c->out += EncodeMotion(on);
    Flush(*c);
  }
  Reap();
}

void ConsoleServer::Present(const ScreenBuffer& screen) {
  if (connections_.empty()) return;  // nobody watches: nothing is drawn
  if (screen.version() != presentedVersion_) {
    presentedVersion_ = screen.version();
    frame_ = EncodeScreen(screen);
    for (auto& c : connections_) c->wantsScreen = true;
  }
  for (auto& c : connections_) {
    if (c->wantsScreen) Flush(*c);
  }
  Reap();
}

void ConsoleServer::Service() {
  if (epoll_ < 0) return;
  epoll_event events[kEventsPerService];
  const int n = epoll_wait(epoll_, events, kEventsPerService, 0);
  for (int i = 0; i < n; ++i) {
    const int fd = events[i].data.fd;
    if (fd == listen_) {
      Accept();
      continue;
    }
    if (fd == wake_) continue;  // cleared when the queue empties
    auto it = std::find_if(connections_.begin(), connections_.end(),
                           [fd](const auto& c) { return c->fd == fd; });
    if (it == connections_.end() || (*it)->dead) continue;
    if ((events[i].events & EPOLLOUT) != 0) Flush(**it);
    if ((events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP)) != 0 && !(*it)->dead) {
      Read(**it);
    }
  }
  Reap();
}

void ConsoleServer::Accept() {
  const int fd = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return;
  const auto peer = PeerOf(fd);
  if (!peer || !MayAttach(peer->uid, owner_)) {
    report_(peer ? "console attach refused to uid " + std::to_string(peer->uid) + " (pid " +
                       std::to_string(peer->pid) + "): only the node's own user and root may attach"
                 : "console attach refused: the peer's credentials cannot be read");
    close(fd);
    return;
  }
  if (connections_.size() >= limits_.maxAttached) {
    report_("console attach refused: " + std::to_string(limits_.maxAttached) +
            " sysops are attached already");
    close(fd);
    return;
  }
  auto c = std::make_unique<Connection>(*this, fd);
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLRDHUP;
  ev.data.fd = fd;
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) return;
  if (motion_) c->out += EncodeMotion(true);
  connections_.push_back(std::move(c));
  // Its first screen goes out at the node's next present, which follows this wake-up;
  // the version is forgotten so that present encodes the screen even if unchanged.
  presentedVersion_ = ~std::uint64_t{0};
}

void ConsoleServer::Read(Connection& c) {
  char buf[4096];
  std::size_t total = 0;
  while (total < kReadPerService) {
    const ssize_t n = read(c.fd, buf, sizeof buf);
    if (n == 0) {
      c.dead = true;  // detached
      return;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) c.dead = true;
      return;
    }
    total += static_cast<std::size_t>(n);
    if (!c.parser.Feed({buf, static_cast<std::size_t>(n)})) {
      Drop(c, "console attacher closed: it sent what is neither a key nor a terminal size");
      return;
    }
  }
}

void ConsoleServer::Flush(Connection& c) {
  if (c.dead) return;
  while (true) {
    if (c.sent == c.out.size()) {
      c.out.clear();
      c.sent = 0;
      // The newest screen goes only once the one before has gone: an attacher that reads
      // slowly skips screens, it never has them queued up.
      if (c.wantsScreen && !frame_.empty()) {
        c.out = frame_;
        c.wantsScreen = false;
      }
    }
    if (c.out.empty()) break;
    const ssize_t n =
        send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      c.sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      c.dead = true;  // gone
      return;
    }
  }
  const bool pending = c.sent < c.out.size();
  if (!pending) {
    c.behindSinceMs = -1;
  } else if (c.behindSinceMs < 0) {
    c.behindSinceMs = nowMs_();
  } else if (nowMs_() - c.behindSinceMs > limits_.stallLimitMs) {
    Drop(c, "console attacher dropped: it has read nothing for " +
                std::to_string(limits_.stallLimitMs / 1000) + " s");
    return;
  }
  if (c.out.size() - c.sent > kMaxQueuedOutput) {
    Drop(c, "console attacher dropped: too much output waits for it");
    return;
  }
  WatchOutput(c, pending);
}

void ConsoleServer::WatchOutput(Connection& c, bool on) {
  if (on == c.watchingOutput) return;
  c.watchingOutput = on;
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLRDHUP | (on ? EPOLLOUT : 0u);
  ev.data.fd = c.fd;
  epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &ev);
}

void ConsoleServer::Drop(Connection& c, const std::string& why) {
  if (c.dead) return;
  c.dead = true;
  report_(why);
}

void ConsoleServer::Reap() {
  std::erase_if(connections_, [](const auto& c) { return c->dead; });
}

}  // namespace quorven::host::attach
