// Parsing of the serial open text "COMn:speed,N,8,1[,IRn][,DT]".
#include <cctype>
#include <charconv>
#include <vector>

#include "host/line.h"

namespace quorven::host {

namespace {

// Empty fields are kept: an empty text gives one empty part, and a trailing comma gives an empty
// last part, which ParseComSpec then refuses.
std::vector<std::string_view> SplitCommas(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t comma = s.find(',', start);
    parts.push_back(s.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                     : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return parts;
}

// The whole text must be a decimal number that fits a long. A minus sign is accepted, so callers
// that need a positive value check the range themselves.
bool ParseNumber(std::string_view s, long& out) {
  if (s.empty()) return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

// "COM2:2400,N,8,1,IR5,DT" gives port 2, speed 2400, irq 5 and keepDtr set. The options after the
// fourth field may come in either order, and a repeated IR overrides the earlier one.
std::optional<ComSpecParts> ParseComSpec(std::string_view text) {
  if (text.size() < 5 || !EqualsNoCase(text.substr(0, 3), "COM")) return std::nullopt;
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  ComSpecParts parts;
  long port = 0;
  // The first three characters are known to be letters, so the colon is at index 3 or later and
  // the length cannot wrap; "COM:1" leaves an empty number and is refused.
  if (!ParseNumber(text.substr(3, colon - 3), port) || port < 1) return std::nullopt;
  parts.port = static_cast<int>(port);
  const auto fields = SplitCommas(text.substr(colon + 1));
  if (fields.size() < 4 || !ParseNumber(fields[0], parts.speed) || parts.speed < 1) return std::nullopt;
  if (!EqualsNoCase(fields[1], "N") || fields[2] != "8" || fields[3] != "1") return std::nullopt;
  for (size_t i = 4; i < fields.size(); ++i) {
    const std::string_view f = fields[i];
    long irq = 0;
    if (f.size() > 2 && EqualsNoCase(f.substr(0, 2), "IR") && ParseNumber(f.substr(2), irq)) {
      parts.irq = static_cast<int>(irq);
    } else if (EqualsNoCase(f, "DT")) {
      parts.keepDtr = true;
    } else {
      return std::nullopt;
    }
  }
  return parts;
}

}  // namespace quorven::host
