// Fuzzes the configuration reader: any file bytes give at most the array's number of
// values, none holding a leading blank, and reading never fails in another way.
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
  return 0;
}
