// Fuzzes the local ANSI interpreter: any bytes, fed whole and in pieces whose sizes
// come from the input, must keep the cursor on the screen, keep the collected
// sequence within its bound, and draw the same screen however they were split and
// whether or not erases of blank rows are skipped.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/ansi/ansi_screen.h"

namespace {

using quorven::common::AnsiParser;
using quorven::common::LocalAnsiInterpreter;
using quorven::common::LocalScreen;
using quorven::host::ScreenBuffer;

void Require(bool condition) {
  if (!condition) std::abort();
}

struct Screen {
  explicit Screen(bool skipBlankWork = true) : local(buffer), interpreter(local, skipBlankWork) {
    interpreter.Reset();
  }
  void Check() const {
    Require(buffer.cursorRow() >= 1 && buffer.cursorRow() <= ScreenBuffer::kRows);
    Require(buffer.cursorCol() >= 1 && buffer.cursorCol() <= ScreenBuffer::kCols);
    Require(interpreter.parser().Sequence().size() <= AnsiParser::kMaxSequence + 1);
    Require(interpreter.screen().fg() >= 0 && interpreter.screen().fg() <= 31);
    Require(interpreter.screen().bg() >= 0 && interpreter.screen().bg() <= 7);
  }
  ScreenBuffer buffer;
  LocalScreen local;
  LocalAnsiInterpreter interpreter;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte sets the piece size of the split feed (1-16 bytes).
  const std::size_t piece = (data[0] & 0x0F) + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  Screen whole;
  whole.interpreter.Feed(bytes);
  whole.Check();

  Screen split;
  for (std::size_t i = 0; i < bytes.size(); i += piece) {
    split.interpreter.Feed(bytes.substr(i, piece));
    split.Check();
  }
  Require(split.buffer.Image() == whole.buffer.Image());
  Require(split.buffer.cursorRow() == whole.buffer.cursorRow());
  Require(split.buffer.cursorCol() == whole.buffer.cursorCol());

  // Skipping erases and scrolls of blank rows must not change what is drawn.
  Screen full(false);
  full.interpreter.Feed(bytes);
  Require(full.buffer.Image() == whole.buffer.Image());
  return 0;
}
