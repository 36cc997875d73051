// A rig for the page and the chat: a caller at the menu, the sysop breaking into a
// chat with Alt-C, both sides typing, and the chat log as bytes.
#pragma once

#include <string>

#include "tests/caller/caller_rig.h"

namespace quorven::chat_test {

inline constexpr char kPrompt[] = "Your Choice? ";
inline constexpr char kBannerEnd[] = "to exit\x1b[1;37m>*";
inline constexpr char kApology[] = "I'm Sorry! The sysop doesn't seem to answer!";
inline constexpr char kLog[] = "LOGS\\CHAT.LOG";
// The log's first line: 50 single horizontal lines of code page 437.
inline const std::string kLogRule = std::string(50, '\xC4') + "\r\n";

class ChatRig : public caller_test::CallerRig {
 public:
  using CallerRig::CallerRig;

  // A caller at the menu, and the sysop in a chat with them.
  bool StartChat(const std::string& commandLine = "") {
    if (!Boot(commandLine)) return false;
    // The idle loop refreshes the clock the log's header quotes.
    RunFor(1);
    return CallAndReachMenu() && SysopBreaksIn();
  }
  bool SysopBreaksIn() {
    modem.TakeCallerReceived();
    PressAlt('C');
    return RunUntil([this] { return InChat() && ScreenShows("to exit>*"); }, 10);
  }
  bool InChat() const { return node() != nullptr && node()->st.chatLogOpen; }
  // The caller types; the node runs a moment to take it.
  void CallerTypes(const std::string& text, double seconds = 0.5) {
    modem.CallerSends(text);
    RunFor(seconds);
  }
  void SysopTypes(const std::string& text, double seconds = 0.5) {
    Type(text);
    RunFor(seconds);
  }
  // The sysop ends the chat with ESC and the chat is over.
  bool SysopEnds() {
    Type("\x1b");
    return RunUntil([this] { return !InChat(); }, 5);
  }
  std::string Log() const { return Exists(kLog) ? ReadFile(kLog) : std::string(); }
  // The log's text after its header of this session.
  std::string LogText() const {
    const std::string log = Log();
    const size_t header = log.rfind("Chat recorded on: ");
    if (header == std::string::npos) return std::string();
    const size_t end = log.find("\r\n", header);
    return end == std::string::npos ? std::string() : log.substr(end + 2);
  }
  // The caller's page up to the paging cycles.
  bool PageUpToCycles() {
    return Send("C", "Please enter your name:") && Send("Pat Caller\r", "Chat reason?") &&
           Send("hello\r", "Paging Sysop...", 5);
  }
};

}  // namespace quorven::chat_test
