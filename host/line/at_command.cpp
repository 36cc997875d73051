// Splitting of Hayes command line bodies; see at_command.h.
#include "host/line/at_command.h"

#include <cctype>

namespace quorven::host {

namespace {

constexpr int kMaxValue = 255;

// Peek, AtEnd and Number step over spaces first. TakeUpper and Skip use the current position
// unchecked, so a caller must have looked ahead before using them.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  void SkipSpaces() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }
  bool AtEnd() {
    SkipSpaces();
    return pos_ >= text_.size();
  }
  char Peek() {
    SkipSpaces();
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }
  char TakeUpper() {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(text_[pos_++])));
  }
  void Skip() { ++pos_; }
  // Reads decimal digits; -1 when none, -2 when the value is too large.
  int Number() {
    if (!std::isdigit(static_cast<unsigned char>(Peek()))) return -1;
    int value = 0;
    while (std::isdigit(static_cast<unsigned char>(Peek()))) {
      value = value * 10 + (text_[pos_++] - '0');
      // Tested after each digit, so value never passes 2559 and cannot overflow: 256 goes 2, 25,
      // 256 and returns -2.
      if (value > kMaxValue) return -2;
    }
    return value;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool ReadRegisterOp(Cursor& in, AtCommand& cmd) {
  if (cmd.number < 0) return false;
  const char c = in.Peek();
  if (c == '?') {
    in.Skip();
    cmd.op = '?';
    return true;
  }
  if (c != '=') return false;
  in.Skip();
  cmd.op = '=';
  const int value = in.Number();
  if (value == -2) return false;
  // An assignment without a number, as in "S0=", sets the register to 0.
  cmd.value = value < 0 ? 0 : value;
  return true;
}

}  // namespace

std::optional<std::vector<AtCommand>> SplitAtCommands(std::string_view body) {
  std::vector<AtCommand> commands;
  Cursor in(body);
  while (!in.AtEnd()) {
    AtCommand cmd;
    if (in.Peek() == '&') {
      in.Skip();
      if (in.AtEnd()) return std::nullopt;
      cmd.prefix = '&';
    }
    cmd.letter = in.TakeUpper();
    if (cmd.letter < 'A' || cmd.letter > 'Z') return std::nullopt;
    cmd.number = in.Number();
    if (cmd.number == -2) return std::nullopt;
    // Only a plain S takes an operation. "S0=2&D2" gives S with number 0, op '=' and value 2, then
    // D with prefix '&' and number 2; a bare "S0" makes the whole line invalid.
    if (cmd.prefix == 0 && cmd.letter == 'S' && !ReadRegisterOp(in, cmd)) return std::nullopt;
    commands.push_back(cmd);
  }
  return commands;
}

}  // namespace quorven::host
