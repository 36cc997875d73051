// Fuzzes the modem's AT command reader: any bytes, fed in pieces whose sizes come from
// the input, give command lines of at most the modem's longest line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/line/at_reader.h"

namespace {

struct Events : quorven::host::AtReaderEvents {
  void OnCommandLine(std::string_view body) override {
    if (body.size() > quorven::host::AtReader::kMaxLine) std::abort();
  }
  void OnLineTooLong() override {}
  void OnRepeatLast() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Events events;
  quorven::host::AtReader reader(events);
  std::size_t pos = 0;
  while (pos < size) {
    const std::size_t piece = 1 + data[pos] % 32;
    const std::size_t take = piece < size - pos ? piece : size - pos;
    reader.Feed(std::string_view(reinterpret_cast<const char*>(data + pos), take));
    pos += take;
  }
  return 0;
}
