// Fuzzes the modem's telnet layer: whatever a caller sends, the program never gets more
// bytes than arrived and nothing a caller negotiates makes the layer fail; what the
// program sends grows at most by the IAC doubling and newline rules, plus the replies
// to the caller's negotiation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/line/telnet_codec.h"

namespace {

struct Events : quorven::host::TelnetCodecEvents {
  void OnCallerData(std::string_view bytes) override { toProgram += bytes.size(); }
  void OnWireBytes(std::string_view bytes) override { toWire += bytes.size(); }
  std::size_t toProgram = 0;
  std::size_t toWire = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Events events;
  quorven::host::TelnetCodec codec(events, false);
  codec.Start();
  std::size_t pos = 0;
  while (pos < size) {
    const std::size_t piece = 1 + data[pos] % 64;
    const std::size_t take = piece < size - pos ? piece : size - pos;
    codec.Receive(std::string_view(reinterpret_cast<const char*>(data + pos), take));
    pos += take;
  }
  if (events.toProgram > size) std::abort();
  codec.Send(std::string_view(reinterpret_cast<const char*>(data), size));
  // Sending at most doubles each byte (IAC IAC, CR NUL); replies are no longer than
  // the commands they answer; the opening offers are a few bytes.
  if (events.toWire > 3 * size + 64) std::abort();
  return 0;
}
