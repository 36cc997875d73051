// The attach client: one poll() over the node's socket and the terminal's input.
#include "host/attach/attach_client.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>

#include "host/attach/attach_protocol.h"
#include "host/error.h"
#include "host/signals.h"
#include "host/terminal/terminal_console.h"

namespace quorven::host::attach {

namespace {

// The empty handler is enough: a caught signal ends poll() with EINTR, while SIGWINCH left at its
// default is ignored and would not wake it.
void OnResize(int) {}

// A resize interrupts the poll, so the new size goes to the node at once.
void WakeOnResize() {
  struct sigaction action {};
  action.sa_handler = OnResize;
  sigemptyset(&action.sa_mask);
  sigaction(SIGWINCH, &action, nullptr);
}

// Returns a connected socket, or -1 with errno telling why, which RunAttach prints. A path that
// fills sun_path is refused, since the zeroed addr must keep a byte for the closing NUL.
int Connect(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof addr.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.native().size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    // close() may overwrite errno, so the reason connect() failed is kept across it.
    const int err = errno;
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// Sends everything, going on after partial sends and EINTR. With MSG_NOSIGNAL a node that has gone
// gives false here instead of a SIGPIPE that would end the client.
bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno != EINTR) {
      return false;
    }
  }
  return true;
}

// Unlike SendAll it reports nothing: when the terminal takes no more, the rest is given up, and
// the loss of the terminal is noticed where its input is read.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno != EINTR) {
      return;
    }
  }
}

// The node's frames drawn on the terminal console; while a child program of the node
// has the console, the terminal is raw and relays the child's bytes both ways.
class Session : public FrameParser::Sink {
 public:
  Session(int sock, int inFd, int outFd, terminal::TerminalConsole& console)
      : sock_(sock),
        inFd_(inFd),
        outFd_(outFd),
        console_(console),
        parser_(Direction::kToSysop, *this) {}
  // A session that ends while a child runs still gives the terminal its saved settings and resumes
  // the console; without a child this does nothing.
  ~Session() override { OnChild(false); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void OnScreen(const ScreenBuffer& screen) override { console_.Present(screen); }
  void OnMotion(bool on) override { console_.ReportMouseMotion(on); }
  void OnChild(bool running) override {
    // A repeated start must change nothing: saved_ would be filled again from a terminal already
    // raw, and the real settings would be lost.
    if (running == child_) return;
    child_ = running;
    if (running) {
      // The console lets go of the terminal before its settings are saved, and below they are put
      // back before the console resumes, so each side finds the terminal as it left it.
      console_.Suspend();
      tcgetattr(inFd_, &saved_);
      termios raw = saved_;
      cfmakeraw(&raw);
      tcsetattr(inFd_, TCSANOW, &raw);
    } else {
      tcsetattr(inFd_, TCSANOW, &saved_);
      console_.Resume();
    }
  }
  void OnOutput(std::string_view bytes) override {
    // Output outside a child's run is dropped, as it would be written over the screen the console
    // draws.
    if (child_) WriteAll(outFd_, bytes);
  }

  // Loops until the sysop detaches, the node closes or a stop is asked for. The first mouse
  // reading is only a baseline, so PassKeys reports changes from it and not the position at the
  // start.
  AttachEnd Run(std::ostream& messages) {
    mouse_ = console_.MousePresent();
    if (mouse_) lastMouse_ = console_.Mouse();
    SendSizeIfChanged();
    while (true) {
      // The input descriptor is chosen anew each round, because a frame read by ReadNode may start
      // or end a child.
      pollfd fds[2] = {{sock_, POLLIN, 0}, {child_ ? inFd_ : console_.InputFd(), POLLIN, 0}};
      const int n = poll(fds, 2, -1);
      // Looked at before poll's result, since a signal that asks for a stop also shows up as
      // EINTR.
      if (StopAsked() || console_.TakeLoss()) return AttachEnd::kDetached;
      if (n < 0 && errno != EINTR) return AttachEnd::kDetached;
      // Runs even when poll was interrupted: that is how a resize gets to the node without any key
      // or frame.
      SendSizeIfChanged();
      if (n <= 0) continue;
      if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !ReadNode(messages)) {
        return AttachEnd::kClosed;
      }
      if (fds[1].revents != 0) {
        const auto end = child_ ? PassRawInput() : PassKeys();
        if (end) return *end;
      }
    }
  }

 private:
  // Takes one read per round; the parser keeps a frame cut off at the buffer's end for the next
  // one. False, for end of stream, an error or a malformed frame, makes Run return kClosed.
  bool ReadNode(std::ostream& messages) {
    char buf[16 * 1024];
    const ssize_t n = read(sock_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) return false;
    if (!parser_.Feed({buf, static_cast<std::size_t>(n)})) {
      messages << "the node sent what is not its screen";
      return false;
    }
    return true;
  }

  // Gathers all waiting keys, and a mouse change if there is one, into one send. Returns a value
  // only when the session is to end.
  std::optional<AttachEnd> PassKeys() {
    std::string frames;
    while (auto key = console_.PollKey()) {
      if (*key == KeyEvent::Char(static_cast<std::uint8_t>(kDetachKey))) {
        // Keys typed before the detach key still reach the node; the send's result does not
        // matter, as the session ends either way.
        SendAll(sock_, frames);
        return AttachEnd::kDetached;
      }
      frames += EncodeKey(*key);
    }
    if (mouse_) {
      MouseState m = console_.Mouse();
      // The node's parser fails the whole connection on a column outside 1-80 or a row outside
      // 1-25, so a larger terminal's mouse is held at the edge: column 120 goes out as 80.
      m.col = std::clamp(m.col, 1, ScreenBuffer::kCols);
      m.row = std::clamp(m.row, 1, ScreenBuffer::kRows);
      if (m.buttons != lastMouse_.buttons || m.col != lastMouse_.col || m.row != lastMouse_.row) {
        frames += EncodeMouse(m);
        lastMouse_ = m;
      }
    }
    if (!frames.empty() && !SendAll(sock_, frames)) return AttachEnd::kClosed;
    return std::nullopt;
  }

  // Relays typed bytes undecoded, at most one input frame's worth per read, so EncodeInput cuts
  // nothing off. The detach key works here too: for "ls", 0x1D, "q" the node gets "ls", the client
  // detaches and "q" is dropped.
  std::optional<AttachEnd> PassRawInput() {
    char buf[frame::kMaxRawBytes];
    const ssize_t n = read(inFd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) return std::nullopt;
    if (n <= 0) return AttachEnd::kDetached;  // the sysop's terminal has gone
    const std::string_view bytes(buf, static_cast<std::size_t>(n));
    const std::size_t detach = bytes.find(kDetachKey);
    // Without a detach key, find gives npos and substr takes all the bytes.
    const std::string_view typed = bytes.substr(0, detach);
    if (!typed.empty() && !SendAll(sock_, EncodeInput(typed))) return AttachEnd::kClosed;
    if (detach != std::string_view::npos) return AttachEnd::kDetached;
    return std::nullopt;
  }

  // rows_ and cols_ start at 0, so the first usable size is sent. A terminal that reports 0 does
  // not know its size; EncodeSize would turn that into 1, so nothing is sent.
  void SendSizeIfChanged() {
    winsize ws{};
    if (ioctl(outFd_, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return;
    if (ws.ws_row == rows_ && ws.ws_col == cols_) return;
    rows_ = ws.ws_row;
    cols_ = ws.ws_col;
    SendAll(sock_, EncodeSize(rows_, cols_));
  }

  int sock_;
  int inFd_;
  int outFd_;
  bool child_ = false;
  // Holds the terminal's settings only while child_ is true.
  termios saved_{};
  terminal::TerminalConsole& console_;
  FrameParser parser_;
  bool mouse_ = false;
  MouseState lastMouse_;
  int rows_ = 0;
  int cols_ = 0;
};

}  // namespace

// Nothing on the terminal is touched until the connection stands. Messages about the end wait
// until the console is finished and the socket closed.
AttachEnd RunAttach(const std::filesystem::path& socketPath, std::string_view node, int inFd,
                    int outFd, std::ostream& messages) {
  const int sock = Connect(socketPath);
  if (sock < 0) {
    const int err = errno;
    messages << "node " << node << " serves no console here (" << socketPath.string() << ": "
             << std::strerror(err) << ")\n";
    return AttachEnd::kCannotAttach;
  }
  WatchSignals();
  WakeOnResize();
  WriteAll(outFd, "Attached to node " + std::string(node) + ". Ctrl-] detaches.\r\n");
  // Stays so if a HostError leaves the block before Run returns, for example when the console
  // cannot be set up.
  AttachEnd end = AttachEnd::kCannotAttach;
  std::string why;
  try {
    terminal::TerminalConsole console(inFd, outFd);
    // What Run tells is held back while the console has the screen and printed after it.
    std::ostringstream told;
    {
      // The inner scope ends the session before Finish, so a terminal left raw by a child is
      // restored while the console still exists.
      Session session(sock, inFd, outFd, console);
      end = session.Run(told);
    }
    why = told.str();
    console.Finish(false, ScreenBuffer{});
  } catch (const HostError& e) {
    why = e.what();
  }
  close(sock);
  switch (end) {
    case AttachEnd::kDetached:
      messages << "Detached from node " << node << "; it goes on running.\n";
      break;
    case AttachEnd::kClosed:
      messages << "node " << node << " closed its console" << (why.empty() ? "" : ": ") << why
               << "\n";
      break;
    case AttachEnd::kCannotAttach:
      messages << "cannot attach to node " << node << ": " << why << "\n";
      break;
  }
  return end;
}

}  // namespace quorven::host::attach
