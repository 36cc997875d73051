// Fuzzes the modem's telnet layer: whatever a caller sends, the fast paths hand the
// program the same bytes and the caller the same replies as libtelnet alone, the program
// never gets more bytes than arrived and nothing a caller negotiates makes the layer
// fail. What the program sends - the input, and data made of it with many IACs - comes
// out the same as libtelnet doubles it, and reads back as it was sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/line/telnet_codec.h"

namespace {

using quorven::host::TelnetCodec;
using quorven::host::TelnetPaths;

struct Events : quorven::host::TelnetCodecEvents {
  void OnCallerData(std::string_view bytes) override { toProgram += bytes; }
  void OnWireBytes(std::string_view bytes) override { toWire += bytes; }
  std::string toProgram;
  std::string toWire;
};

// Both paths fed the same stream in the same pieces (sized by the stream's own bytes).
struct Pair {
  Pair()
      : fast(fastEvents, false, TelnetPaths::kFast),
        library(libraryEvents, false, TelnetPaths::kLibraryOnly) {}
  void Receive(std::string_view stream) {
    for (std::size_t pos = 0; pos < stream.size();) {
      const std::size_t piece = 1 + static_cast<unsigned char>(stream[pos]) % 64;
      const std::string_view part = stream.substr(pos, piece);
      fast.Receive(part);
      library.Receive(part);
      pos += part.size();
    }
  }
  // The stream in one piece: the fast paths take long runs of blocks at a time.
  void ReceiveWhole(std::string_view stream) {
    fast.Receive(stream);
    library.Receive(stream);
  }
  void Send(std::string_view bytes) {
    fast.Send(bytes);
    library.Send(bytes);
  }
  void ExpectSame() const {
    if (fastEvents.toProgram != libraryEvents.toProgram) std::abort();
    if (fastEvents.toWire != libraryEvents.toWire) std::abort();
    if (fast.OverlongSubnegotiations() != library.OverlongSubnegotiations()) std::abort();
  }
  Events fastEvents, libraryEvents;
  TelnetCodec fast, library;
};

// Data as the program gets it back from a caller: CR LF and CR NUL are one CR.
std::string AsReceived(std::string_view sent) {
  std::string out;
  char previous = 0;
  for (const char c : sent) {
    if (!(previous == '\r' && (c == '\n' || c == '\0'))) out += c;
    previous = c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Pair caller;
  caller.fast.Start();
  caller.library.Start();
  caller.Receive(input);
  caller.ExpectSame();
  if (caller.fastEvents.toProgram.size() > size) std::abort();
  caller.Send(input);
  caller.ExpectSame();
  Pair whole;
  whole.ReceiveWhole(input);
  whole.ExpectSame();
  // Sending at most doubles each byte; replies are no longer than the commands they
  // answer; the opening offers are a few bytes.
  if (caller.fastEvents.toWire.size() > 3 * size + 64) std::abort();

  // Program data with many 0xFF - every other byte, and runs of IACs between runs of
  // other bytes (the fast paths take eight bytes at a time) - is doubled as libtelnet
  // doubles it, and a caller that sends it back in pieces gives the program the bytes
  // that were sent, the same on both paths.
  std::string dense(input);
  for (std::size_t i = 0; i < dense.size(); i += 2) dense[i] = '\xff';
  std::string runs;
  for (const std::uint8_t b : input) {
    runs.append(1 + b % 13, (b & 1) != 0 ? '\xff' : static_cast<char>(b >> 1));
  }
  for (const std::string& sent : {dense, runs}) {
    Pair program;
    program.Send(sent);
    program.ExpectSame();
    Pair echo;
    echo.Receive(program.fastEvents.toWire);
    echo.ExpectSame();
    if (echo.fastEvents.toProgram != AsReceived(sent)) std::abort();
  }
  return 0;
}
