// Interim display files: lines shown as plain text locally and sent raw to the caller.
#include "common/display/display_file.h"

#include <string>

#include "common/text_file.h"

namespace quorven::common {

namespace {
std::vector<std::string> LinesOf(Terminal& terminal, std::string_view name) {
  return ReadTextLines(terminal.Resolve(name));
}
}  // namespace

void ShowDisplayFile(Terminal& terminal, std::string_view name) {
  if (!terminal.FileExists(name)) {
    terminal.ShowLocalNotice(std::string(name) + " Does not exist.");
    return;
  }
  auto& local = terminal.local();
  for (const auto& line : LinesOf(terminal, name)) {
    local.Print(line);
    local.NewLine();
  }
}

void SendDisplayFile(Terminal& terminal, std::string_view name) {
  terminal.local().Clear();
  ShowDisplayFile(terminal, name);
  if (!terminal.FileExists(name)) {
    terminal.ShowLocalNotice(std::string(name) + "Does not exist!");
    return;
  }
  for (const auto& line : LinesOf(terminal, name)) {
    if (!terminal.Online()) return;
    // A modem holding CTS low is given a moment, and the line is sent anyway.
    if (!terminal.ClearToSend(terminal.comPort)) {
      terminal.Wait(0.2);
      terminal.ReadLineInput();
    }
    terminal.SendToLine(line + "\r\n", true);
  }
  terminal.Wait(0.05);
}

}  // namespace quorven::common
