// The caller gate's decisions over its count table; see gate_counts.h.
#include "host/line/gate_counts.h"

namespace quorven::host {

namespace {

// Decides whether a caller is let in: the address lists come first, then a sliding limit on calls
// a minute, then a limit on calls at once. The rate table is updated by the decision itself, while
// the call table it reads is filled and cleared by NoteCallOf.
constexpr int kProbe = 16;  // slots looked at for one address

std::uint32_t Hash(const IpAddress& a) {
  std::uint32_t h = 2166136261u;
  for (std::uint8_t b : a.bytes) h = (h ^ b) * 16777619u;
  return h;
}

// The address's slot, or the one to take for it: a free one, else the one that has
// been quiet longest.
GateRateSlot& RateSlotFor(GateCounts& counts, const IpAddress& address) {
  const std::uint32_t start = Hash(address);
  GateRateSlot* oldest = nullptr;
  for (int i = 0; i < kProbe; ++i) {
    GateRateSlot& slot = counts.rate[(start + i) % GateCounts::kRateSlots];
    // The search goes on past free slots, so a match further along is still found before a slot is
    // taken.
    if (slot.used != 0 && slot.address == address) return slot;
    if (slot.used == 0) {
      if (oldest == nullptr || oldest->used != 0) oldest = &slot;
      continue;
    }
    if (oldest == nullptr || (oldest->used != 0 && slot.windowStartMs < oldest->windowStartMs)) {
      oldest = &slot;
    }
  }
  *oldest = GateRateSlot{};
  oldest->address = address;
  oldest->used = 1;
  return *oldest;
}

// Moves the slot's window on to the minute holding nowMs.
void Roll(GateRateSlot& slot, std::int64_t nowMs) {
  // A slot with no counts starts its window at this call.
  if (slot.count == 0 && slot.previous == 0) slot.windowStartMs = nowMs;
  const std::int64_t gone = nowMs - slot.windowStartMs;
  if (gone < kGateWindowMs) return;
  slot.previous = gone < 2 * kGateWindowMs ? slot.count : 0;
  slot.count = 0;
  // Keeps windows aligned: after 2.5 windows previous is 0 and the new window began half a window
  // ago.
  slot.windowStartMs = nowMs - gone % kGateWindowMs;
}

// Needs Roll first, so that less than a window has passed. A quarter into the window, previous 8
// and count 3 give 8 * 3/4 + 3 = 9.
std::uint64_t SlidingCount(const GateRateSlot& slot, std::int64_t nowMs) {
  const std::int64_t into = nowMs - slot.windowStartMs;
  const auto carried = static_cast<std::uint64_t>(slot.previous) *
                       static_cast<std::uint64_t>(kGateWindowMs - into) /
                       static_cast<std::uint64_t>(kGateWindowMs);
  return slot.count + carried;
}

int CallsFrom(const GateCounts& counts, const IpAddress& address, const ProcessAlive& alive) {
  int n = 0;
  for (const GateCallSlot& c : counts.calls) {
    // A slot left behind by a process that has ended does not count against its address.
    if (c.pid != 0 && c.address == address && alive(c.pid)) ++n;
  }
  return n;
}

}  // namespace

GateVerdict DecideOnCaller(const GateRules& rules, GateCounts& counts, const IpAddress& address,
                           std::int64_t nowMs, const ProcessAlive& alive) {
  // Listed addresses are settled before any counting, so they take no rate slot and an allowed one
  // skips both limits.
  switch (Listed(rules, address)) {
    case ListVerdict::kDenied:
      return {false, "denied"};
    case ListVerdict::kAllowed:
      return {};
    case ListVerdict::kNone:
      break;
  }
  GateRateSlot& slot = RateSlotFor(counts, address);
  Roll(slot, nowMs);
  // Counted before the test, so refused calls count too and constant redialling keeps a caller
  // refused. Stopping at the maximum prevents a wrap to 0.
  if (slot.count < UINT32_MAX) ++slot.count;
  if (rules.perMinute > 0 &&
      SlidingCount(slot, nowMs) > static_cast<std::uint64_t>(rules.perMinute)) {
    return {false, "more than " + std::to_string(rules.perMinute) + " calls a minute"};
  }
  if (rules.atOnce > 0 && CallsFrom(counts, address, alive) >= rules.atOnce) {
    return {false, std::to_string(rules.atOnce) + " calls at once"};
  }
  return {};
}

void NoteCallOf(GateCounts& counts, pid_t pid, const IpAddress* address,
                const ProcessAlive& alive) {
  GateCallSlot* free = nullptr;
  for (GateCallSlot& c : counts.calls) {
    if (c.pid == pid) {
      free = &c;
      break;
    }
    // Only a fallback: the search continues, because the pid's own slot may come later and must be
    // reused to avoid counting one call twice.
    if (free == nullptr && (c.pid == 0 || !alive(c.pid))) free = &c;
  }
  if (free == nullptr) return;  // more nodes than slots: that call is not counted
  if (address == nullptr) {
    *free = GateCallSlot{};
    return;
  }
  free->pid = pid;
  free->address = *address;
}

}  // namespace quorven::host
