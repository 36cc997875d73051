// The PC's keyboard, mouse and display as the program sees them: key events with PC
// scan codes, the mouse driver's state, and a renderer that shows the screen array.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/screen.h"

namespace quorven::host {

// PC scan codes of the extended keys the program knows.
namespace scan {
inline constexpr std::uint8_t kF1 = 0x3B;  // F1..F10 are 0x3B..0x44
inline constexpr std::uint8_t kF8 = 0x42;
inline constexpr std::uint8_t kUp = 0x48;
inline constexpr std::uint8_t kDown = 0x50;
inline constexpr std::uint8_t kLeft = 0x4B;
inline constexpr std::uint8_t kRight = 0x4D;
inline constexpr std::uint8_t kHome = 0x47;
inline constexpr std::uint8_t kEnd = 0x4F;
inline constexpr std::uint8_t kPageUp = 0x49;
inline constexpr std::uint8_t kPageDown = 0x51;
inline constexpr std::uint8_t kInsert = 0x52;
inline constexpr std::uint8_t kDelete = 0x53;
inline constexpr std::uint8_t kScrollLock = 0x46;
}  // namespace scan

// The scan code of a letter key (for Alt-letter), or 0 when c is not a letter.
std::uint8_t LetterScanCode(char c);

// One key press: a character (ch != 0), or an extended key (ch == 0, scan set) with
// the Alt state. Alt-letter is an extended key with the letter's scan code and alt.
struct KeyEvent {
  std::uint8_t ch = 0;
  std::uint8_t scan = 0;
  bool alt = false;

  bool extended() const { return ch == 0; }
  static KeyEvent Char(std::uint8_t c) { return KeyEvent{c, 0, false}; }
  static KeyEvent Extended(std::uint8_t s, bool alt = false) { return KeyEvent{0, s, alt}; }
  static KeyEvent Alt(char letter) { return KeyEvent{0, LetterScanCode(letter), true}; }
  // As DOS key reads return it: one character, or NUL followed by the scan code.
  std::string AsText() const;
  bool operator==(const KeyEvent&) const = default;
};

struct MouseState {
  int buttons = 0;  // bit 0 left, bit 1 right, bit 2 middle
  int col = 1;      // 1-based text position
  int row = 1;
};

class Console {
 public:
  virtual ~Console() = default;
  // The next key, if one is waiting. Never blocks.
  virtual std::optional<KeyEvent> PollKey() = 0;
  // Detects the mouse and resets it, as the PC's mouse driver did: the position goes to
  // the middle of the screen until the mouse is next reported.
  virtual bool MousePresent() = 0;
  virtual MouseState Mouse() = 0;
  // The buttons held now, leaving a reported move to the next Mouse().
  virtual int MouseButtons() { return Mouse().buttons; }
  // Whether the mouse is reported as it moves (not only at a press or release), so that a
  // reading after a move gives the new position. Asked for only while it is needed: the
  // reports wake the program at every cell the pointer crosses.
  virtual void ReportMouseMotion(bool on) { (void)on; }
  // Shows the screen array (the renderer may skip work when nothing changed).
  virtual void Present(const ScreenBuffer& screen) = 0;
  // The next Present draws every cell, whatever the renderer thinks is shown: the
  // terminal may have been written over by something else.
  virtual void RedrawAll() {}
  // A descriptor that becomes readable when input arrives, or -1.
  virtual int InputFd() const = 0;
  // Gives the terminal to a child program and takes it back afterwards.
  virtual void Suspend() {}
  virtual void Resume() {}
  // Between Suspend and Resume: the terminal device a child program run on the local
  // terminal is to open, or empty when it keeps the process's own.
  virtual std::string ChildTerminal() const { return {}; }
  // True once, the first time it is asked after the terminal went away (hung up, or
  // every write to it failing); from then on nothing is drawn and no key comes.
  virtual bool TakeLoss() { return false; }
  // True when no key can ever come and nobody sees what is presented (a node run as a
  // service, or a terminal that has gone): nothing may wait for a key, and drawing that
  // is only there for the eye, such as the animation of the activity bar, may rest.
  virtual bool Headless() const { return false; }
  // True when the console draws on a terminal that standard error may share: what the
  // program reports there would write over the screen, so it is held until the end.
  virtual bool DrawsOnATerminal() const { return false; }
  // Ends the console: keepLastScreen leaves what was last drawn readable on the
  // terminal; otherwise the terminal is restored as it was at start.
  virtual void Finish(bool keepLastScreen, const ScreenBuffer& last) {
    (void)keepLastScreen;
    (void)last;
  }
};

}  // namespace quorven::host
