// The one way into and out of a local screen (the local logon, the Alt-key help, the
// screen saver, the chat, the event editor, the configuration screen), and the caller
// session's hold on the line. Each screen's row in a table says which traps it holds
// off, which flags it sets and where it goes back to, so a screen never switches them
// by hand and an error unwinding through it leaves nothing switched off.
#pragma once

#include <array>

namespace quorven::frontend {

class Node;

enum class LocalScreen { kLocalLogon, kAltHelp, kScreenSaver, kChat, kEventEditor, kConfigScreen };

// Where a screen goes when the sysop leaves it.
enum class WayBack {
  kIdle,    // ReturnToIdle
  kCaller,  // the screen returns to its caller, which decides what comes next
};

// Enters a local screen when built; Leave() is the normal way out. Destroyed without
// Leave() (an error or a restart unwinding through the screen) it only puts the traps
// and flags back and draws nothing.
class ScreenScope {
 public:
  ScreenScope(Node& node, LocalScreen screen);
  ~ScreenScope();
  ScreenScope(const ScreenScope&) = delete;
  ScreenScope& operator=(const ScreenScope&) = delete;

  // Puts the traps and flags back and goes where the screen's row says.
  void Leave();

 private:
  void Restore();

  Node& node_;
  LocalScreen screen_;
  bool inside_ = true;
  std::array<bool, 32> trapsBefore_{};
  bool screenActiveBefore_ = false;
};

// While alive, the caller session reads the line itself: the serial receive event
// (which shows modem responses on the idle screen) does not run, whatever a
// re-initialisation inside the session arms; and its entries are the caller's. When it ends with a
// caller still on the line, the event stays off: the line still belongs to the caller, and the next
// session takes it.
class SessionReadsLine {
 public:
  explicit SessionReadsLine(Node& node);
  ~SessionReadsLine();
  SessionReadsLine(const SessionReadsLine&) = delete;
  SessionReadsLine& operator=(const SessionReadsLine&) = delete;

 private:
  Node& node_;
};

}  // namespace quorven::frontend
