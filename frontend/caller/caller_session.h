// A caller's session: the BBS-down notice, the caller menu and its choices, the
// time-out, keyword access and the remote sysop login, the bulletin-board and door
// launch, and the sysop's local logon.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "frontend/caller/batch_request.h"

namespace quorven::frontend {

class Node;

class CallerSession {
 public:
  explicit CallerSession(Node& node) : node_(node) {}

  // Serves the caller on the line until the session ends (the caller gone, handed to
  // a bulletin board, or the third chat page with the caller still online).
  void Run();
  // The menu display file with its ">" prompt, or the built-in menu.
  void ShowCallerMenu();
  void ShowBuiltInMenu();
  void ShowOfflineNotice();
  // The inactivity timer's handler: the time-out notice and the hang-up.
  void InactivityTimeout();
  // The sysop's logon at the console (Space key or a mouse button on the idle screen).
  void LocalLogon();
  void DrawLocalLogonBox();
  // F5: keyword access on or off, refused while BAT\KEYWORD.BAT is missing.
  void ToggleKeywordAccess();
  // The switch itself: false, after the boxed message and its pause, while
  // BAT\KEYWORD.BAT is missing. The configuration screen uses it as its toggle 4 and
  // redraws itself instead of returning to the idle screen.
  bool FlipKeywordAccess();
  // Asks for the sysop name and the password; the result is in RemoteSysopOk.
  void SysopLogin();
  // Runs the batch file through the host shell (the caller's line as its terminal
  // while a caller is online, the local terminal otherwise), then re-initialises.
  void RunBatch(const BatchJob& job);

 private:
  enum class Next { kStay, kEnd };
  struct Choice {
    const char* text;
    bool yellowFirst;  // sends an ANSI caller the colour sequence for yellow first
    Next (CallerSession::*action)();
  };
  static const Choice kChoices[];

  void BbsDownSequence();
  void MenuLoop();
  Next MenuPass();
  void EndOfSession();
  void ArmInactivityTimer();
  bool Exists(std::string_view dosName);
  // Whether a display file is there to be shown: one that exists but cannot be read
  // (no permission, a directory by its name) gets the built-in text, as a missing one
  // does, and is said once on standard error.
  bool Shows(std::string_view displayName);

  Next ChoiceMenu();
  Next ChoiceKeyword();
  Next ChoiceBbs1();
  Next ChoiceBbs2();
  Next ChoiceChat();
  Next ChoiceDoor();
  Next ChoiceEvents();
  Next ChoiceSetup();
  Next ChoiceHangUp();
  Next ChoiceBuiltInMenu();

  Next LaunchBbs(int bbs);
  // After a wrong answer: from the third of the call on, hangs the caller up and
  // returns true.
  bool HangUpAtThirdWrongAnswer();

  Node& node_;
  std::set<std::string, std::less<>> unreadableSaid_;
};

}  // namespace quorven::frontend
