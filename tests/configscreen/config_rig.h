// A simulation rig for the configuration screen: a node booted to its idle screen, the
// screen opened with S (locally or by a calling sysop), commands and answers typed as a
// sysop types them, and the configuration file read back line by line.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/node.h"
#include "tests/caller/caller_rig.h"
#include "tests/display/vterm_screen.h"

namespace quorven::configscreen_test {

inline constexpr char kConfigFile[] = "QUORVEN.CFG";

class ConfigRig : public caller_test::CallerRig {
 public:
  static constexpr double kSettleSeconds = 0.5;
  static constexpr double kModemInitSeconds = 2;

  using CallerRig::CallerRig;

  // The screen waits for a command: every key taken, "Command? " alone on row 22.
  bool AtCommand() {
    frontend::Node* n = node();
    return n != nullptr && console.keys.empty() && !n->keys.KeyWaiting() && Row(22) == "Command?";
  }
  // An entry waits for its answer below "Change to: ".
  bool AtEntry() {
    frontend::Node* n = node();
    return n != nullptr && console.keys.empty() && !n->keys.KeyWaiting() &&
           Row(22).find("Change to:") != std::string::npos;
  }

  // Boots to the idle screen and opens the screen with S.
  bool OpenLocally(const std::string& commandLine = "") {
    if (!Boot(commandLine)) return false;
    Type("S");
    return RunUntil([this] { return AtCommand(); }, 10);
  }
  // One command key from the console; back at the command prompt afterwards. The
  // prompt also stands while a beep sounds before the redraw, so the node runs on a
  // little past it.
  bool Command(const std::string& key, double maxSeconds = 10) {
    Type(key);
    if (!RunUntil([this] { return AtCommand(); }, maxSeconds)) return false;
    RunFor(kSettleSeconds);
    return AtCommand();
  }
  // A field key and its answer from the console.
  bool Edit(const std::string& key, const std::string& answer) {
    Type(key);
    if (!RunUntil([this] { return AtEntry(); }, 10)) return false;
    Type(answer);
    return RunUntil([this] { return AtCommand(); }, 10);
  }
  // Q, then the idle screen drawn by the initialisation and the modem initialised
  // behind it.
  bool Quit() {
    Type("Q");
    if (!RunUntil([this] { return ScreenShows("Modem Activity:") && console.keys.empty(); }, 30))
      return false;
    RunFor(kModemInitSeconds);
    return ScreenShows("Modem Activity:");
  }

  // The calling sysop: S, the sysop name and the password from the caller menu, then
  // the screen's prompt at the caller's end.
  bool OpenAsCaller() {
    if (!Send("S", "Enter Sysop name:")) return false;
    modem.CallerSends("Sam Sysop\r");
    if (!RunUntilCallerReceived("Enter Password:")) return false;
    modem.TakeCallerReceived();
    modem.CallerSends("secret\r");
    return RunUntilCallerReceived("Command? ");
  }
  // Keys from the calling sysop; true once the caller has received expected.
  bool CallerTypes(const std::string& keys, const std::string& expected) {
    return Send(keys, expected);
  }

  // The lines of the configuration file; false in ok when a line lacks its CR LF.
  std::vector<std::string> FileLines(bool* ok = nullptr) const {
    const std::string bytes = ReadFile(kConfigFile);
    std::vector<std::string> lines;
    size_t pos = 0;
    bool allEnded = true;
    while (pos < bytes.size()) {
      const size_t end = bytes.find("\r\n", pos);
      if (end == std::string::npos) {
        allEnded = false;
        lines.push_back(bytes.substr(pos));
        break;
      }
      lines.push_back(bytes.substr(pos, end - pos));
      pos = end + 2;
    }
    if (ok != nullptr) *ok = allEnded;
    return lines;
  }
  frontend::Node& Running() {
    frontend::Node* n = node();
    if (n == nullptr) throw std::runtime_error("no node is running");
    return *n;
  }
};

// The rows of the screen, cell by cell: the same glyph at both ends, and the same
// colours wherever something is written.
inline ::testing::AssertionResult CallerSeesTheConsoleScreen(ConfigRig& s, int lastRow) {
  testing::VtermScreen caller;
  caller.Feed(s.modem.callerReceived());
  for (int row = 1; row <= lastRow; ++row) {
    for (int col = 1; col <= host::ScreenBuffer::kCols; ++col) {
      const testing::PcCell local = testing::FromLocal(s.screen.At(row, col));
      const testing::PcCell remote = caller.At(row, col);
      const bool same = local.ch == remote.ch &&
                        (local.ch == U' ' || (local.fg == remote.fg && local.bg == remote.bg));
      if (!same) {
        return ::testing::AssertionFailure()
               << "row " << row << " col " << col << ": console '" << s.TextAt(row, col, 1) << "' "
               << local.fg << " on " << local.bg << ", caller U+" << std::hex
               << static_cast<int>(remote.ch) << std::dec << " " << remote.fg << " on "
               << remote.bg;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace quorven::configscreen_test
