// The rules of the caller gate, as a small text file gives them: networks always
// refused, networks let through without limits, and the limits for everyone else.
//
//   # comment
//   deny 203.0.113.0/24
//   allow 192.0.2.10
//   allow 2001:db8::/32
//   per-minute 12      connections from one address in any minute (0: no limit)
//   at-once 3          calls up from one address at the same time (0: no limit)
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/line/ip_network.h"

namespace quorven::host {

inline constexpr int kDefaultPerMinute = 12;
inline constexpr int kDefaultAtOnce = 3;

struct GateRules {
  std::vector<IpNetwork> allow;
  std::vector<IpNetwork> deny;
  int perMinute = kDefaultPerMinute;
  int atOnce = kDefaultAtOnce;
  // "line N: TEXT" for each line that was not understood (and was left out).
  std::vector<std::string> problems;
};

// The rules without a file: the default limits, loopback (127.0.0.0/8, ::1) let
// through, since a proxy on the machine itself brings every caller from there.
GateRules BuiltInGateRules();
// A file's rules; a file states its own lists (loopback is limited unless allowed).
GateRules ParseGateRules(std::string_view text);

enum class ListVerdict { kNone, kAllowed, kDenied };
// The longest matching network decides between the lists; a tie goes to deny.
ListVerdict Listed(const GateRules& rules, const IpAddress& address);

}  // namespace quorven::host
