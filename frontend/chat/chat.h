// The caller's page of the sysop and the sysop's chat with the caller, recorded in the
// chat log.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "frontend/chat/chat_log.h"

namespace quorven::frontend {

class Node;

class Chat {
 public:
  // The most caller bytes taken as one unit; more wait for the next cycle.
  static constexpr std::size_t kMaxUnit = 64 * 1024;

  explicit Chat(Node& node);
  ~Chat();
  Chat(const Chat&) = delete;
  Chat& operator=(const Chat&) = delete;

  // Caller menu choice C: the name and reason, up to 8 paging cycles, the menu again.
  void PageSysop();
  // Alt-C: the chat with the caller online, until ESC, /E or the carrier's loss.
  void ChatSession();

 private:
  enum class Typist { kSysop, kCaller };
  enum class Next { kGoOn, kEnd };
  struct UnitAction {
    std::string_view unit;
    Next (Chat::*action)();
  };
  struct Command {
    std::string_view key;
    bool localOnly;
    Next (Chat::*action)();
  };
  static const UnitAction kUnitActions[];
  static const Command kCommands[];

  // The page.
  bool AskNameAndReason();
  // The paging cycles; true when the caller gets the apology, false when a chat took
  // place (the carrier's loss ends the page at once: pageOver_).
  bool PagingCycles();
  void Apology();
  void PageEnd();

  // The chat.
  void Banner();
  void OpenLog();
  void Cycle(bool& over);
  bool Intake();
  Next Dispatch();
  void EndChat();

  Next EraseUnit();
  Next Tab();
  Next Return();
  Next Ignore();
  Next Escape();
  Next Slash();
  Next Text();

  // Slash commands.
  bool WaitForCommandKey();
  Next CommandHelp();
  Next CommandBeep();
  Next CommandClear();
  Next CommandExit();
  Next CommandHangUp();
  Next CommandType();
  std::string ReadFileName();
  void TypeFile(const std::string& name);

  // Output of the chat: to the caller alone, to the log, and line ends on all three.
  void ToCaller(std::string_view bytes, bool recordEnd = false);
  void CallerLineEnd();
  void LineEndEverywhere();
  // Up to kMaxUnit bytes waiting from the caller.
  std::string ReadCaller();
  // Consumes what waits from the local keyboard and the caller; true when either was
  // exactly ESC.
  bool TakeInputIsEscape();

  Node& node_;
  ChatLog log_;
  bool chatTookPlace_ = false;
  bool pageOver_ = false;
  // The current unit, who typed it, and the cursor as it stood before it was handled.
  std::string unit_;
  Typist typist_ = Typist::kSysop;
  bool localExtendedKey_ = false;
  int row_ = 1;
  int col_ = 1;
};

}  // namespace quorven::frontend
