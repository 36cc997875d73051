// Fuzzes the configuration reader: any file bytes give at most the array's number of
// values, none holding a leading blank, and reading never fails in another way. The
// same bytes taken as one value are saved in their stored form and read back: a value
// kept whole comes back as it was (leading blanks aside), on its own line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> values;
  const bool fits = quorven::common::ParseConfigValues(bytes, 100, values);
  if (values.size() > 100) std::abort();
  if (fits) {
    for (const auto& v : values) {
      if (!v.empty() && v[0] == ' ') std::abort();
      if (v.size() > size) std::abort();
    }
  }
  using quorven::common::StoredValue;
  std::vector<std::string> back;
  if (!quorven::common::ParseConfigValues(StoredValue(bytes) + "\r\nnext\r\n", 100, back)) {
    std::abort();
  }
  if (back.size() != 2 || back[1] != "next") std::abort();
  if (quorven::common::StoredWhole(bytes)) {
    const std::size_t start = std::min(bytes.find_first_not_of(' '), bytes.size());
    if (back[0] != bytes.substr(start)) std::abort();
  }
  return 0;
}
