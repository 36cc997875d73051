// Byte-level reader of Hayes command lines; see at_reader.h.
#include "host/line/at_reader.h"

#include <cctype>

namespace quorven::host {

namespace {
// The two characters "AT" count towards the line length.
constexpr std::size_t kPrefix = 2;
}  // namespace

void AtReader::Feed(std::string_view bytes) {
  for (const char c : bytes) FeedByte(c);
}

void AtReader::FeedByte(char c) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  switch (state_) {
    case State::kIdle:
      if (upper == 'A') state_ = State::kGotA;
      return;
    // A further A stays in this state, so "AAT" still opens a line.
    case State::kGotA:
      if (upper == 'T') {
        state_ = State::kInLine;
        length_ = 0;
        overflow_ = false;
      } else if (c == '/') {
        state_ = State::kIdle;
        events_.OnRepeatLast();
      } else if (upper != 'A') {
        state_ = State::kIdle;
      }
      return;
    case State::kInLine:
      LineByte(c);
      return;
  }
}

void AtReader::LineByte(char c) {
  // Checked before the control character filter below, which would otherwise swallow a CR or a
  // backspace.
  if (c == end_) {
    state_ = State::kIdle;
    if (overflow_) {
      events_.OnLineTooLong();
    } else {
      // The view points into line_, which the next line overwrites, so a handler must copy what it
      // keeps.
      events_.OnCommandLine(std::string_view(line_.data(), length_));
    }
    return;
  }
  if (c == backspace_) {
    // After an overflow, backspacing cannot make the line valid again, because the dropped
    // characters were not counted.
    if (length_ > 0 && !overflow_) --length_;
    return;
  }
  if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return;
  // 253 body characters fit (2 + 253 = 255); the 254th sets overflow_.
  if (kPrefix + length_ >= kMaxLine) {
    overflow_ = true;
    return;
  }
  line_[length_++] = c;
}

}  // namespace quorven::host
