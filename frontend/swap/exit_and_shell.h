// Leaving the front end (with the choice to keep a connected caller online) and the
// DOS shell: the sysop's own shell on the local terminal while the front end waits.
// On the host a child program is a separate process, so nothing is swapped out.
#pragma once

#include <string>

namespace quorven::frontend {

class Node;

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
