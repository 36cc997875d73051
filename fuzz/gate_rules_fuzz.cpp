// Fuzzes the caller gate's rules file: any bytes give rules whose networks are sound
// (host bits clear, the network holds its own base, and its text parses back to the
// same network), limits that are not negative, and at most one problem a line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/line/gate_rules.h"

namespace {

using quorven::host::IpNetwork;

bool IsMapped(const IpNetwork& n) {
  for (int i = 0; i < 10; ++i) {
    if (n.base.bytes[i] != 0) return false;
  }
  return n.base.bytes[10] == 0xff && n.base.bytes[11] == 0xff;
}

void Check(const IpNetwork& n) {
  if (n.prefix < 0 || n.prefix > 128 || !n.Contains(n.base)) std::abort();
  const bool v4 = n.prefix >= 96 && IsMapped(n);
  const std::string text =
      quorven::host::IpAddressText(n.base) + "/" + std::to_string(v4 ? n.prefix - 96 : n.prefix);
  const auto again = quorven::host::ParseIpNetwork(text);
  if (!again || !(*again == n)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const quorven::host::GateRules rules = quorven::host::ParseGateRules(text);
  for (const IpNetwork& n : rules.allow) Check(n);
  for (const IpNetwork& n : rules.deny) Check(n);
  if (rules.perMinute < 0 || rules.atOnce < 0) std::abort();
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  if (rules.problems.size() > lines) std::abort();
  return 0;
}
