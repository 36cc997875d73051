// The caller's page of the sysop and the sysop's chat.
#pragma once

namespace quorven::frontend {

class Node;

class Chat {
 public:
  explicit Chat(Node& node) : node_(node) {}

  void PageSysop();
  void ChatSession();

 private:
  Node& node_;
};

}  // namespace quorven::frontend
