// Sorts the local keys into trap keys, whose handlers run later at a boundary of the
// program's own flow, and plain keys, which the program reads. A trap key that arrives
// while a shared routine waits is held here until the next boundary takes it.
#pragma once

#include <bitset>
#include <deque>
#include <functional>
#include <optional>

#include "host/console.h"

namespace quorven::common {

class KeyRouter {
 public:
  // Trap numbers run 1-31; 0 means "not a trap key".
  using Classifier = std::function<int(const host::KeyEvent&)>;
  static constexpr size_t kMaxPlainKeys = 32;  // like a keyboard buffer; more are dropped
  static constexpr size_t kMaxHeldTraps = 16;

  explicit KeyRouter(host::Console& console) : console_(console) {}

  void SetClassifier(Classifier classify) { classify_ = std::move(classify); }
  void Enable(int trap, bool on);
  bool Enabled(int trap) const;

  // Moves every key the console has into the queues.
  void Pump();
  // The next plain key, if any.
  std::optional<host::KeyEvent> ReadKey();
  bool KeyWaiting();
  // Drops every plain key waiting.
  void DiscardKeys();
  // The next held trap, if any, among the keys already pumped.
  std::optional<int> TakeTrap();
  bool TrapWaiting() const { return !traps_.empty(); }
  size_t droppedKeys() const { return dropped_; }
  host::Console& console() { return console_; }

 private:
  host::Console& console_;
  Classifier classify_;
  std::bitset<32> enabled_;
  std::deque<host::KeyEvent> plain_;
  std::deque<int> traps_;
  size_t dropped_ = 0;
};

}  // namespace quorven::common
