// The frames between a node's console server and an attached sysop's terminal. Each frame
// is a type byte, a two-byte big-endian payload length and the payload. Towards the node
// only keys, mouse reports, the terminal's size and, while a child program has the
// console, the terminal's raw input travel; towards the sysop the screen, whether the
// mouse is wanted as it moves, and a child program's start, output and end. Anything
// else is malformed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/console.h"
#include "host/screen.h"

namespace quorven::host::attach {

// Which end reads the frames: each end accepts only the frames meant for it.
enum class Direction : std::uint8_t { kToNode, kToSysop };

namespace frame {
inline constexpr std::uint8_t kKey = 'K';          // ch, scan, alt (0 or 1)
inline constexpr std::uint8_t kMouse = 'M';        // buttons (0-7), column (1-80), row (1-25)
inline constexpr std::uint8_t kSize = 'Z';         // rows and columns, two bytes each (1-4096)
inline constexpr std::uint8_t kScreen = 'S';       // 4000-byte image, cursor row, column, visible
inline constexpr std::uint8_t kMotion = 'R';       // 1 while moves are to be reported, else 0
inline constexpr std::uint8_t kInput = 'I';        // the terminal's bytes for a child program
inline constexpr std::uint8_t kChild = 'C';        // 1: a child program has the console; 0: back
inline constexpr std::uint8_t kOutput = 'O';       // what the child program wrote
inline constexpr std::size_t kMaxRawBytes = 4096;  // of one input or output frame
inline constexpr std::size_t kHeaderBytes = 3;
inline constexpr std::size_t kScreenPayloadBytes =
    2 * ScreenBuffer::kRows * ScreenBuffer::kCols + 3;
}  // namespace frame

std::string EncodeKey(const KeyEvent& key);
std::string EncodeMouse(const MouseState& mouse);
std::string EncodeSize(int rows, int cols);
std::string EncodeScreen(const ScreenBuffer& screen);
std::string EncodeMotion(bool on);
std::string EncodeInput(std::string_view bytes);  // 1..kMaxRawBytes bytes
std::string EncodeChild(bool running);
std::string EncodeOutput(std::string_view bytes);  // 1..kMaxRawBytes bytes

class FrameParser {
 public:
  class Sink {
   public:
    virtual ~Sink() = default;
    virtual void OnKey(const KeyEvent& key) { (void)key; }
    virtual void OnMouse(const MouseState& mouse) { (void)mouse; }
    virtual void OnSize(int rows, int cols) {
      (void)rows;
      (void)cols;
    }
    virtual void OnScreen(const ScreenBuffer& screen) { (void)screen; }
    virtual void OnMotion(bool on) { (void)on; }
    virtual void OnInput(std::string_view bytes) { (void)bytes; }
    virtual void OnChild(bool running) { (void)running; }
    virtual void OnOutput(std::string_view bytes) { (void)bytes; }
  };

  FrameParser(Direction direction, Sink& sink) : direction_(direction), sink_(sink) {}

  // Parses bytes as they arrive (a frame may be split anywhere), emitting each whole
  // frame. Returns false once the stream is malformed; from then on it takes nothing.
  bool Feed(std::string_view bytes);
  bool failed() const { return failed_; }

  struct Kind;

 private:
  bool Header();
  bool Deliver();

  Direction direction_;
  Sink& sink_;
  bool failed_ = false;
  const Kind* kind_ = nullptr;
  std::uint8_t header_[frame::kHeaderBytes] = {};
  std::size_t headerHave_ = 0;
  std::string payload_;
  std::size_t payloadWant_ = 0;
  ScreenBuffer screen_;
};

}  // namespace quorven::host::attach
