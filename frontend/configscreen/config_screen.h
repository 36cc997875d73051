// The local configuration screen.
#pragma once

namespace quorven::frontend {

class Node;

class ConfigScreen {
 public:
  explicit ConfigScreen(Node& node) : node_(node) {}

  void Show();

 private:
  Node& node_;
};

}  // namespace quorven::frontend
