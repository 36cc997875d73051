// What the caller gate counts: connections from each address in the current and the
// last minute, and the calls up now with their caller's address. A plain table of
// fixed size, so that the nodes of a hunt group can share one in a mapped file (each
// node takes the file's lock around a look) and a node on its own keeps one in memory.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

#include "host/line/gate_rules.h"
#include "host/line/ip_network.h"

namespace quorven::host {

inline constexpr std::int64_t kGateWindowMs = 60000;

struct GateRateSlot {
  IpAddress address;
  std::int64_t windowStartMs = 0;
  std::uint32_t count = 0;     // connections since windowStartMs
  std::uint32_t previous = 0;  // connections in the minute before it
  std::uint32_t used = 0;
};

struct GateCallSlot {
  std::int32_t pid = 0;  // the node holding the call; 0: free
  IpAddress address;
};

struct GateCounts {
  static constexpr std::uint32_t kMagic = 0x51474331;  // changes with the layout
  static constexpr int kRateSlots = 2048;
  static constexpr int kCallSlots = 256;
  std::uint32_t magic = kMagic;
  GateRateSlot rate[kRateSlots];
  GateCallSlot calls[kCallSlots];
};

struct GateVerdict {
  bool admit = true;
  std::string reason;  // why a refused caller was refused
};

// Whether a process still runs (a node killed with calls up must not hold them).
using ProcessAlive = std::function<bool(pid_t)>;

// Counts the connection from address at nowMs and decides on it. The limit per minute
// counts every connection, refused ones too, so that a storm stays cut off while it
// lasts; it is estimated over a sliding minute (this minute's count plus the share of
// the last minute's that the sliding minute still covers).
GateVerdict DecideOnCaller(const GateRules& rules, GateCounts& counts, const IpAddress& address,
                           std::int64_t nowMs, const ProcessAlive& alive);
// The call of process pid is up with a caller from address, or (nullptr) is over. The
// slot of a process that has ended is taken again.
void NoteCallOf(GateCounts& counts, pid_t pid, const IpAddress* address, const ProcessAlive& alive);

}  // namespace quorven::host
