// The idle status screen: the commands, the switches, the daily counters, the error
// count and the modem's last responses; and the clock drawn on it.
#pragma once

#include <string>
#include <string_view>

namespace quorven::frontend {

class Node;

class StatusScreen {
 public:
  // The fields of the status screen that the switches change.
  enum class Field { kBbs1, kBbs2, kMode, kKeywordAccess, kChatPager, kSound };
  // Who draws a field: the whole screen, a function key (F1, F2 for the mode) or the
  // B key. Their texts differ slightly, as the screen has always shown them.
  enum class Look { kScreen, kFunctionKey, kModeKey };

  explicit StatusScreen(Node& node) : node_(node) {}

  // Draws one field from the node's state, wherever the screen stands.
  void DrawField(Field field, Look look);

  // Clears the screen and draws the whole status screen from the node's state.
  void Draw();
  // Sets ClockText from the time of day and shows it, unless a local screen, the
  // screen saver or a caller owns the screen.
  void ShowClock();
  // "h:mm AM" / "h:mm PM" with the hour 1-12 (hour 0 and 12 show as 12).
  static std::string ClockTextFor(int hour, int minute);

 private:
  void DrawCommandPanel();
  void DrawStatusPanel();
  void At(int row, int col, int fg, int bg, std::string_view text);
  Node& node_;
};

}  // namespace quorven::frontend
