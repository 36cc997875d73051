// Leaving the front end (with the choice to keep a connected caller online) and the
// DOS shell.
#pragma once

namespace quorven::frontend {

class Node;

class ExitAndShell {
 public:
  explicit ExitAndShell(Node& node) : node_(node) {}

  // Returns only when the sysop decides not to leave.
  void Exit();
  void DosShell();

 private:
  Node& node_;
};

}  // namespace quorven::frontend
