/*
 * Drains the console into two bounded queues, one of trap numbers and one of plain keys. Reading,
 * testing or discarding plain keys pumps first; taking a trap does not, so a trap comes out only
 * after a pump has queued it.
 */
#include "common/key_router.h"

namespace quorven::common {

void KeyRouter::Enable(int trap, bool on) {
  if (trap > 0 && trap < 32) enabled_.set(static_cast<size_t>(trap), on);
}

bool KeyRouter::Enabled(int trap) const {
  return trap > 0 && trap < 32 && enabled_.test(static_cast<size_t>(trap));
}

void KeyRouter::Pump() {
  // Bounded, so a flood from the terminal cannot keep us here.
  for (int i = 0; i < 4096; ++i) {
    auto key = console_.PollKey();
    if (!key) return;
    const int trap = classify_ ? classify_(*key) : 0;
    // A trap key that is not enabled falls through and is queued as plain.
    if (trap != 0 && Enabled(trap)) {
      if (traps_.size() < kMaxHeldTraps) traps_.push_back(trap);
      continue;
    }
    if (plain_.size() < kMaxPlainKeys) {
      plain_.push_back(*key);
    } else {
      ++dropped_;
    }
  }
}

std::optional<host::KeyEvent> KeyRouter::ReadKey() {
  Pump();
  if (plain_.empty()) return std::nullopt;
  host::KeyEvent k = plain_.front();
  plain_.pop_front();
  return k;
}

bool KeyRouter::KeyWaiting() {
  Pump();
  return !plain_.empty();
}

void KeyRouter::DiscardKeys() {
  // Pumping first also drops plain keys still in the console; held traps stay.
  Pump();
  plain_.clear();
}

std::optional<int> KeyRouter::TakeTrap() {
  if (traps_.empty()) return std::nullopt;
  const int t = traps_.front();
  traps_.pop_front();
  return t;
}

}  // namespace quorven::common
