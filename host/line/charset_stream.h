// Streaming translation between code page 437 (what the program and its children
// write and read) and UTF-8 (what a modern caller's terminal takes), for the built-in
// modem's data path. Both directions keep their state between feeds, so a sequence
// split across reads translates as if it came whole; neither allocates per byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace quorven::host {

// Room for one feed's output, kept from feed to feed and grown when a feed needs more;
// never cleared, as the translators write every byte they hand out.
class TranslationRoom {
 public:
  char* AtLeast(std::size_t size);

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
};

// Program bytes to UTF-8 for the caller. Printable code page 437 bytes and the PC's
// glyphs for the control codes 1-6, 14-26 and 28-31 and 127 become their Unicode
// characters; the controls a terminal acts on (NUL, BEL, BS, HT, LF, VT, FF, CR,
// ESC) pass as they are. An ESC sequence (ECMA-48: ESC, intermediates, final byte;
// CSI parameters, intermediates, final byte) passes untouched, control bytes inside it
// included; a byte of 128 or more inside one ends it and is text.
class Cp437ToUtf8Stream {
 public:
  // The UTF-8 for bytes; valid until the next call.
  std::string_view Translate(std::string_view bytes);
  // Starts afresh outside any ESC sequence.
  void Reset() { state_ = State::kText; }

 private:
  enum class State : std::uint8_t { kText, kEscape, kCsi };
  static State Next(State state, std::uint8_t byte);
  static char* Step(State& state, char c, char* out);
  State state_ = State::kText;
  TranslationRoom out_;
};

// The caller's UTF-8 to code page 437 for the program. ASCII passes as it is;
// characters with a form in bytes 128-255 become that byte; everything else is dropped:
// characters without a code page 437 form (the PC's control-code glyphs among them, so
// that no pasted symbol reaches the program as a control key), malformed and overlong
// sequences, surrogates and stray continuation bytes. A sequence left incomplete at the
// end of a feed (at most three bytes) is completed by the next.
class Utf8ToCp437Stream {
 public:
  std::string_view Translate(std::string_view bytes);
  void Reset() { need_ = 0; }

 private:
  void Put(std::uint32_t code, char*& out) const;
  const std::uint8_t* One(const std::uint8_t* p, const std::uint8_t* end, char*& out);
  const std::uint8_t* Continue(const std::uint8_t* p, const std::uint8_t* end, char*& out);
  std::uint32_t code_ = 0;
  std::uint32_t least_ = 0;  // the smallest code point the sequence's length may carry
  int need_ = 0;             // continuation bytes still to come
  TranslationRoom out_;
};

}  // namespace quorven::host
