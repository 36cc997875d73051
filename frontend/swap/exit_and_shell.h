// Leaving the front end (with the choice to keep a connected caller online), the DOS
// shell (the sysop's own shell on the local terminal while the front end waits), and
// the hand-over that every child program goes through. On the host a child program is
// a separate process, so nothing is swapped out.
#pragma once

#include <string>
#include <string_view>

#include "host/child.h"

namespace quorven::frontend {

class Node;

// Runs a child program for the node and waits until it ends. What the runner tells of
// it (that it could not be started, and why; that it was ended after its terminal hung
// up) is said on standard error as the node says everything, and appended to the
// request's error log when it has one, so neither passes unseen on a headless node.
// `what` names the run for the sysop ("BAT\BBS1.BAT 1 38400", "the DOS shell").
// Returns the child's status, -1 when it could not be started.
int RunChildProgram(Node& node, host::ChildRequest request, std::string_view what);

class ExitAndShell {
 public:
  explicit ExitAndShell(Node& node) : node_(node) {}

  // Ends the program with exit code 255 (throws common::ProgramExit); returns only
  // when the sysop decides not to leave.
  void Exit();
  void DosShell();

 private:
  // Asks the two questions of an exit with a caller online; false when the sysop
  // stays.
  bool ConfirmExitWithCaller();
  // The next local key, upper-cased, looking every 0.2 s while keepWaiting holds;
  // empty when it stops holding.
  template <typename Pred>
  std::string WaitLocalKey(Pred keepWaiting);
  void RestoreWhatTheSysopWasDoing();

  Node& node_;
  std::string savedScreen_;  // the screen before a shell taken during a call
  int savedRow_ = 1;
  int savedCol_ = 1;
};

}  // namespace quorven::frontend
