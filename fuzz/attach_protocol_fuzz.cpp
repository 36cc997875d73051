// Fuzzes the attach frames: any bytes, fed in pieces whose sizes come from the input, to
// either end give only well-formed events, and each event encoded again parses back to
// the same event.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/attach/attach_protocol.h"

namespace {

using namespace quorven::host;
using namespace quorven::host::attach;

void Require(bool condition) {
  if (!condition) std::abort();
}

struct Sink : FrameParser::Sink {
  void OnKey(const KeyEvent& key) override {
    Require((key.ch != 0) != (key.scan != 0) && (key.ch == 0 || !key.alt));
    again += EncodeKey(key);
  }
  void OnMouse(const MouseState& m) override {
    Require(m.buttons >= 0 && m.buttons <= 7 && m.col >= 1 && m.col <= ScreenBuffer::kCols &&
            m.row >= 1 && m.row <= ScreenBuffer::kRows);
    again += EncodeMouse(m);
  }
  void OnSize(int rows, int cols) override {
    Require(rows >= 1 && cols >= 1);
    again += EncodeSize(rows, cols);
  }
  void OnScreen(const ScreenBuffer& s) override {
    Require(s.cursorRow() >= 1 && s.cursorRow() <= ScreenBuffer::kRows);
    again += EncodeScreen(s);
  }
  void OnMotion(bool on) override { again += EncodeMotion(on); }
  void OnInput(std::string_view bytes) override {
    Require(!bytes.empty() && bytes.size() <= frame::kMaxRawBytes);
    again += EncodeInput(bytes);
  }
  void OnChild(bool running) override { again += EncodeChild(running); }
  void OnOutput(std::string_view bytes) override {
    Require(!bytes.empty() && bytes.size() <= frame::kMaxRawBytes);
    again += EncodeOutput(bytes);
  }
  std::string again;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (Direction direction : {Direction::kToNode, Direction::kToSysop}) {
    Sink sink;
    FrameParser parser(direction, sink);
    std::size_t pos = 0;
    bool ok = true;
    while (ok && pos < size) {
      const std::size_t piece = 1 + data[pos] % 64;
      const std::size_t take = piece < size - pos ? piece : size - pos;
      ok = parser.Feed(std::string_view(reinterpret_cast<const char*>(data + pos), take));
      pos += take;
    }
    // What arrived, encoded again, is taken whole by a fresh parser with the same events.
    Sink echo;
    FrameParser second(direction, echo);
    Require(second.Feed(sink.again));
    Require(echo.again == sink.again);
  }
  return 0;
}
