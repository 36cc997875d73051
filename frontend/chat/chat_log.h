// The chat log LOGS\CHAT.LOG while a chat is recorded: appended to through one
// descriptor, while a second descriptor of the same file rewrites bytes in place when
// a character is erased (a descriptor opened for appending ignores a write position).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "common/terminal.h"

namespace quorven::frontend {

class ChatLog : public common::ChatLogSink {
 public:
  ChatLog() = default;
  ~ChatLog() override { Close(); }
  ChatLog(const ChatLog&) = delete;
  ChatLog& operator=(const ChatLog&) = delete;

  // Opens the log for appending (created when absent; a link is refused). HostError
  // on failure.
  void Open(const std::filesystem::path& path);
  // Writes bytes at the write position: over bytes erased before it, then at the end.
  // HostError on failure (a full disk, for one).
  void Write(std::string_view bytes);
  // From here on the chat's own text begins: an erase never reaches back before it.
  void MarkTextStart() { textStart_ = pos_; }
  // Closes both descriptors; nothing is written.
  void Close();

  bool IsOpen() const override { return appendFd_ >= 0; }
  // Replaces the character before the write position with a blank and moves the write
  // position onto it, so the next character written replaces it. Nothing happens at
  // the start of the chat's text or just after a line end, where the screens do not
  // erase either, nor on bytes another node appended to the same log.
  void EraseLastByte() override;

  // True when path names the log itself, by whatever name or link.
  bool IsSameFile(const std::filesystem::path& path) const;

 private:
  void Rewrite(std::string_view bytes, off_t at);

  std::filesystem::path path_;
  int appendFd_ = -1;
  int rewriteFd_ = -1;
  off_t pos_ = 0;        // where the next byte goes
  off_t end_ = 0;        // just after the last byte this log appended
  off_t textStart_ = 0;  // the first byte of the chat's text
  off_t ownFrom_ = 0;    // the first byte of this log's bytes since another node's
};

}  // namespace quorven::frontend
