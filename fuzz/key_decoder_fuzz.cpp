// Fuzzes the terminal key decoder: any bytes, fed in pieces whose sizes and times come
// from the input, give only well-formed key events and mouse positions on the screen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/terminal/key_decoder.h"

namespace {

using quorven::host::KeyEvent;
using quorven::host::MouseState;
using quorven::host::terminal::KeyDecoder;

void Require(bool condition) {
  if (!condition) std::abort();
}

struct Sink : KeyDecoder::Sink {
  void OnKey(const KeyEvent& key) override { Require(key.ch != 0 || key.scan != 0); }
  void OnMouse(const MouseState& mouse) override {
    Require(mouse.col >= 1 && mouse.row >= 1);
    Require(mouse.buttons >= 0 && mouse.buttons <= 7);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Sink sink;
  KeyDecoder decoder(sink);
  std::int64_t now = 0;
  std::size_t pos = 0;
  while (pos < size) {
    const std::size_t piece = 1 + data[pos] % 16;
    const std::size_t take = piece < size - pos ? piece : size - pos;
    decoder.Feed(std::string_view(reinterpret_cast<const char*>(data + pos), take), now);
    now += data[pos] % 100;
    decoder.Flush(now);
    pos += take;
  }
  decoder.Flush(now + 1000);
  Require(!decoder.Deadline().has_value());
  return 0;
}
