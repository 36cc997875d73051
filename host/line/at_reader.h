// Reads what a program types to a Hayes modem in command mode and turns it into
// command lines: "AT" (any case) opens a line, the end character (S3, CR) closes it,
// "A/" repeats the previous line. Bytes outside a line (the LF after a CR) are ignored.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace quorven::host {

class AtReaderEvents {
 public:
  virtual ~AtReaderEvents() = default;
  // A complete line; body is the text after "AT", without the end character.
  virtual void OnCommandLine(std::string_view body) = 0;
  // A line longer than AtReader::kMaxLine characters ("AT" included) ended.
  virtual void OnLineTooLong() = 0;
  // "A/" was typed.
  virtual void OnRepeatLast() = 0;
};

class AtReader {
 public:
  static constexpr std::size_t kMaxLine = 255;

  explicit AtReader(AtReaderEvents& events) : events_(events) {}
  // Feeds bytes; the state carries over between calls.
  void Feed(std::string_view bytes);
  // The line end (S3) and backspace (S5) characters.
  void SetControlChars(char endChar, char backspace) {
    end_ = endChar;
    backspace_ = backspace;
  }
  void Reset() {
    state_ = State::kIdle;
    length_ = 0;
    overflow_ = false;
  }

 private:
  enum class State { kIdle, kGotA, kInLine };
  void FeedByte(char c);
  void LineByte(char c);

  AtReaderEvents& events_;
  State state_ = State::kIdle;
  std::array<char, kMaxLine> line_{};
  std::size_t length_ = 0;  // body characters held
  bool overflow_ = false;
  char end_ = '\r';
  char backspace_ = '\b';
};

}  // namespace quorven::host
