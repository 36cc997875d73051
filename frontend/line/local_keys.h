// The sysop's keys: trap keys and their handlers, the plain keys of the idle screen,
// the Alt-key help screen and the mouse.
#pragma once

#include <string>

#include "host/console.h"

namespace quorven::frontend {

class Node;

// Trap numbers.
namespace trap {
inline constexpr int kF1 = 1;  // F1..F8 are 1..8
inline constexpr int kF6 = 6;
inline constexpr int kF7 = 7;
inline constexpr int kF8 = 8;
inline constexpr int kScrollLock = 16;
inline constexpr int kAltC = 17;
inline constexpr int kAltH = 18;
inline constexpr int kAltX = 19;
inline constexpr int kAltZ = 20;
inline constexpr int kUnused21 = 21;
inline constexpr int kAltD = 22;
inline constexpr int kAltQ = 23;
inline constexpr int kAltO = 24;
}  // namespace trap

class LocalKeys {
 public:
  explicit LocalKeys(Node& node) : node_(node) {}

  // The trap number of a key, or 0.
  static int Classify(const host::KeyEvent& key);
  // Binds every trap key to its handler.
  void BindTraps();
  // Dispatches KeyPending; true when the key ends the current PollOnce (H, G, O).
  bool DispatchPlainKey(const std::string& key);
  void AltHelpScreen();
  bool MousePresent();
  host::MouseState MouseGetState();

 private:
  Node& node_;
};

}  // namespace quorven::frontend
