// Keyboard and mouse input from a terminal descriptor: reads whatever is waiting without
// blocking, decodes it, and queues the keys (at most kMaxQueued, like the PC's keyboard
// buffer). Its descriptor wakes a poll() for input and for the Esc key's timeout.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "host/console.h"
#include "host/mouse_driver.h"
#include "host/terminal/key_decoder.h"

namespace quorven::host::terminal {

class TerminalInput : private KeyDecoder::Sink {
 public:
  static constexpr size_t kMaxQueued = 64;

  // Reads from fd (left open; its file flags are not changed). Throws HostError when
  // the descriptors it needs cannot be made.
  explicit TerminalInput(int fd);
  ~TerminalInput() override;
  TerminalInput(const TerminalInput&) = delete;
  TerminalInput& operator=(const TerminalInput&) = delete;

  // The next key; reads and decodes what is waiting first. Never blocks.
  std::optional<KeyEvent> Next();
  // The mouse after every report read so far; its position the middle of the screen
  // when no report came in between ResetMouse and this reading.
  MouseState Mouse();
  // The buttons held after every report read so far; a move stays for Mouse().
  int MouseButtons();
  // The mouse driver's reset: the position goes to the middle of the screen.
  void ResetMouse();
  // Readable when input waits, when a pending ESC is due, or while keys are queued.
  int fd() const { return epoll_; }
  // False once the terminal has hung up (end of input or a read error).
  bool open() const { return inputOpen_; }
  // Forgets a partly read sequence (the terminal was someone else's meanwhile).
  void Reset();

 private:
  void OnKey(const KeyEvent& key) override;
  void OnMouse(const MouseState& mouse) override;
  void ReadWaiting();
  void ArmTimer();

  int in_;
  int epoll_ = -1;
  int timer_ = -1;
  bool inputOpen_ = true;
  KeyDecoder decoder_;
  std::array<KeyEvent, kMaxQueued> queue_{};
  size_t head_ = 0;
  size_t count_ = 0;
  MouseDriver mouse_;
};

}  // namespace quorven::host::terminal
