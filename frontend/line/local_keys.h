// The sysop's keys: trap keys and their handlers, the plain keys of the idle screen,
// the Alt-key help screen and the mouse.
#pragma once

#include <string>
#include <string_view>

#include "frontend/line/status_screen.h"
#include "host/console.h"

namespace quorven::frontend {

class Node;

// Trap numbers.
namespace trap {
inline constexpr int kF1 = 1;  // F1..F8 are 1..8
inline constexpr int kF2 = 2;
inline constexpr int kF3 = 3;
inline constexpr int kF4 = 4;
inline constexpr int kF5 = 5;
inline constexpr int kF6 = 6;
inline constexpr int kF7 = 7;
inline constexpr int kF8 = 8;  // enabled with the others, never bound
inline constexpr int kScrollLock = 16;
inline constexpr int kAltC = 17;
inline constexpr int kAltH = 18;
inline constexpr int kAltX = 19;
inline constexpr int kAltZ = 20;
inline constexpr int kUnused21 = 21;  // switched with 17-20, never raised
inline constexpr int kAltD = 22;
inline constexpr int kAltQ = 23;
inline constexpr int kAltO = 24;
}  // namespace trap

class LocalKeys {
 public:
  explicit LocalKeys(Node& node) : node_(node) {}

  // The trap number of a key, or 0: F1-F8 and Scroll Lock without Alt, the seven
  // Alt letters with Alt.
  static int Classify(const host::KeyEvent& key);
  // Binds every trap key to its handler.
  void BindTraps();
  // Dispatches a key of KeyPending (compared as typed); true when the key ends the
  // current PollOnce (H, G, O). Keys without an action are ignored.
  bool DispatchPlainKey(const std::string& key);
  void AltHelpScreen();
  // The mouse driver's presence test and state, through the console.
  bool MousePresent();
  host::MouseState MouseGetState();
  // The buttons alone: a move reported meanwhile stays for the next MouseGetState.
  int MouseButtons();

  // Trap handlers.
  void ToggleBbs1();
  void ToggleBbs2();
  void RefreshAtNextStep();
  void ToggleSound();
  void ToggleKeyword();
  void BlankScreen();
  void ToggleChatPager();
  void Chat();
  void HangUpCaller();
  void Exit();
  void DosShell();
  void ToggleQuitAfterCall();
  void ToggleOffHook();

  // Plain-key actions; true ends PollOnce.
  bool KeyQuit();
  bool KeyLocalLogon();
  bool KeyAnswer();
  bool KeyBbsDown();
  bool KeyDosShell();
  bool KeyEvents();
  bool KeyHangUp();
  bool KeyInit();
  bool KeyOffHook();
  bool KeyRefresh();
  bool KeyConfig();

 private:
  void ToggleBbs(bool& enabled, StatusScreen::Field field);
  void DrawAltHelp();
  // A handler draws its field only when no caller and no other local screen owns it.
  bool MayRedraw();
  void At(int row, int col, int fg, int bg, std::string_view text);
  Node& node_;
};

}  // namespace quorven::frontend
