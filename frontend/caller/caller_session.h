// A caller's session: the BBS-down notice, the caller menu and its choices, the
// time-out, keyword access and the remote sysop login, the bulletin-board and door
// launch, and the sysop's local logon.
#pragma once

namespace quorven::frontend {

class Node;

class CallerSession {
 public:
  explicit CallerSession(Node& node) : node_(node) {}

  void Run();
  void ShowCallerMenu();
  void ShowBuiltInMenu();
  void ShowOfflineNotice();
  void InactivityTimeout();
  void LocalLogon();
  void ToggleKeywordAccess();
  // Runs BatchCommand through the host shell, then re-initialises.
  void RunBatch();

 private:
  Node& node_;
};

}  // namespace quorven::frontend
