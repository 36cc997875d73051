// The idle status screen and its fields, and the clock.
#pragma once

#include <string>

namespace quorven::frontend {

class Node;

class StatusScreen {
 public:
  explicit StatusScreen(Node& node) : node_(node) {}

  void Draw();
  void ShowClock();
  // "h:mm AM" / "h:mm PM" with the hour 1-12.
  static std::string ClockTextFor(int hour, int minute);

 private:
  Node& node_;
};

}  // namespace quorven::frontend
