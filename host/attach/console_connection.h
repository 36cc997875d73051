// What the console server's source files share: one attacher's connection and the
// bounds of what is queued for it.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/attach/attach_protocol.h"
#include "host/attach/console_server.h"

namespace quorven::host::attach {

// Output queued for one attacher beyond what its socket has taken: a screen or two, or
// a child program's output up to kChildBacklog before the relay stops reading it.
inline constexpr std::size_t kMaxQueuedOutput = 32 * 1024;
inline constexpr std::size_t kChildBacklog = 16 * 1024;

struct ConsoleServer::Connection : FrameParser::Sink {
  Connection(ConsoleServer& owner, int socketFd)
      : server(owner), fd(socketFd), parser(Direction::kToNode, *this) {}
  ~Connection() override { close(fd); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void OnKey(const KeyEvent& key) override { server.QueueKey(key); }
  void OnMouse(const MouseState& mouse) override { server.mouse_.Report(mouse); }
  void OnSize(int rows, int cols) override {
    server.sysopRows_ = rows;
    server.sysopCols_ = cols;
    server.ChildSize();
  }
  void OnInput(std::string_view bytes) override { server.ChildInput(bytes); }

  ConsoleServer& server;
  int fd;
  FrameParser parser;
  std::string out;  // what the socket has not taken yet
  std::size_t sent = 0;
  bool wantsScreen = true;  // the newest screen has not been queued for it
  bool watchingOutput = false;
  std::int64_t behindSinceMs = -1;
  bool dead = false;
};

}  // namespace quorven::host::attach
