// The chat's slash commands: "/" and a key within 4.8 seconds, looked up in a table;
// /T types a file out to both screens and copies it into the chat log.
#include <filesystem>

#include "common/display/display_file.h"
#include "common/pc_colour.h"
#include "common/text.h"
#include "common/text_file.h"
#include "frontend/chat/chat.h"
#include "frontend/line/call_log.h"
#include "frontend/line/modem_control.h"
#include "frontend/node.h"
#include "frontend/texts.h"

namespace quorven::frontend {

namespace {

using namespace common::colour;

constexpr int kCommandWaits = 24;
constexpr double kCommandWait = 0.2;
constexpr double kExitWait = 0.2;
constexpr double kNameKeyWait = 0.05;

constexpr const char* kHelpLines[] = {
    "/?= Show this menu",      "/B= Beep user",    "/C= Clear screen",
    "/E= Exit (or hit <ESC>)", "/H= Log user off", "/T= Type out a file",
};

// While alive, an erase reaches the two screens only: the name typed after /T is not
// part of the chat's text.
class LogUntouched {
 public:
  explicit LogUntouched(common::Terminal& term) : term_(term), sink_(term.chatLog) {
    term_.chatLog = nullptr;
  }
  ~LogUntouched() { term_.chatLog = sink_; }
  LogUntouched(const LogUntouched&) = delete;
  LogUntouched& operator=(const LogUntouched&) = delete;

 private:
  common::Terminal& term_;
  common::ChatLogSink* sink_;
};

}  // namespace

// The command key is compared whole, upper-cased; a caller's T does nothing.
const Chat::Command Chat::kCommands[] = {
    {"?", false, &Chat::CommandHelp},   {"B", false, &Chat::CommandBeep},
    {"C", false, &Chat::CommandClear},  {"E", false, &Chat::CommandExit},
    {"H", false, &Chat::CommandHangUp}, {"G", false, &Chat::CommandHangUp},
    {"T", true, &Chat::CommandType},
};

Chat::Next Chat::Slash() {
  node_.term.local().Print("/");
  ToCaller("/");
  if (!WaitForCommandKey()) return Next::kGoOn;
  std::string key = ReadCaller();
  const bool fromCaller = !key.empty();
  if (!fromCaller) key = node_.ReadKey(false);
  key = common::UpperCase(key);
  for (const auto& row : kCommands) {
    if (key != row.key || (row.localOnly && fromCaller)) continue;
    return (this->*row.action)();
  }
  return Next::kGoOn;
}

// True when a key came from either side within the wait.
bool Chat::WaitForCommandKey() {
  auto& line = node_.dev.line;
  for (int wait = 0; wait < kCommandWaits; ++wait) {
    if (node_.keys.KeyWaiting() || (line.IsOpen() && line.BytesWaiting() > 0)) return true;
    if (!node_.Carrier()) return false;
    node_.Pause(kCommandWait);
  }
  return node_.keys.KeyWaiting() || (line.IsOpen() && line.BytesWaiting() > 0);
}

Chat::Next Chat::CommandHelp() {
  auto& term = node_.term;
  term.local().SetColour(kYellow, kBlack);
  term.Say(kYellow, kBlack, "", 1);
  for (const char* line : kHelpLines) term.Say(kLightMagenta, kBlack, line, 1);
  return Next::kGoOn;
}

Chat::Next Chat::CommandBeep() {
  node_.term.Say(kLightMagenta, kBlack, "Beep User", 1);
  node_.term.RingBell(2);
  return Next::kGoOn;
}

Chat::Next Chat::CommandClear() {
  node_.term.Say(kWhite, kBlack, "Clear Screen", 1);
  node_.term.ClearScreen();
  return Next::kGoOn;
}

Chat::Next Chat::CommandExit() {
  node_.term.Say(kWhite, kBlack, "Exit Chat", 1);
  node_.Pause(kExitWait);
  return Next::kEnd;
}

// Re-initialising the modem drops the line; the next cycle finds no carrier.
Chat::Next Chat::CommandHangUp() {
  NoteEnding(node_, call_end::kSysop);
  node_.term.Say(kWhite, kBlack, "Hangup..", 1);
  node_.modem().InitModem();
  return Next::kGoOn;
}

Chat::Next Chat::CommandType() {
  node_.term.Say(kWhite, kBlack, "Type ", 0);
  const std::string name = ReadFileName();
  if (!name.empty()) TypeFile(name);
  return Next::kGoOn;
}

// The name from the local keyboard up to CR; empty when the caller has gone meanwhile
// (nobody is left to show a file to).
std::string Chat::ReadFileName() {
  auto& term = node_.term;
  std::string name;
  while (true) {
    const std::string key = node_.ReadKey(false);
    if (key.empty()) {
      if (!node_.Carrier()) return std::string();
      node_.Pause(kNameKeyWait);
      continue;
    }
    if (key == "\r") return name;
    if (key == "\b") {
      const LogUntouched screensOnly(term);
      term.EraseLastChar(name, kWhite, kBlack);
      continue;
    }
    name += key;
    term.Say(kYellow, kBlack, key, 0);
  }
}

void Chat::TypeFile(const std::string& name) {
  auto& term = node_.term;
  bool found = term.FileExists(name);
  std::filesystem::path path;
  if (found) {
    path = term.Resolve(name);
    // A directory is found by the search but cannot be typed out.
    found = !std::filesystem::is_directory(path);
  }
  if (!found) {
    term.Say(kYellow, kBlack, "", 1);
    term.Say(kYellow, kBlack, name, 0);
    term.Say(kWhite, kBlack, " does not exist!", 1);
    return;
  }
  // The open log itself, by any name or link, would grow while it is read.
  if (log_.IsSameFile(path)) {
    term.Say(kWhite, kBlack, "Can't access that file while in chat!", 1);
    return;
  }
  term.Say(kWhite, kBlack, "", 1);
  common::SendDisplayFile(term, name);
  for (const auto& line : common::ReadTextLines(path)) log_.Write(line + texts::kCrLf);
}

}  // namespace quorven::frontend
