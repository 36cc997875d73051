/*
 * Collects stream output in a string until Release sets a FILE, after which both write paths
 * bypass the string. The stream buffer has no put area, so output arrives through overflow or
 * xsputn and is trimmed at once.
 */
#include "host/held_output.h"

namespace quorven::host {

std::string HeldOutput::Take() {
  std::string out;
  out.swap(text_);
  return out;
}

void HeldOutput::Release(std::FILE* out) {
  through_ = out;
  const std::string held = Take();
  std::fwrite(held.data(), 1, held.size(), out);
  std::fflush(out);
}

HeldOutput::int_type HeldOutput::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  if (through_ != nullptr) {
    std::fputc(traits_type::to_char_type(ch), through_);
    return ch;
  }
  text_.push_back(traits_type::to_char_type(ch));
  Trim();
  return ch;
}

std::streamsize HeldOutput::xsputn(const char* bytes, std::streamsize count) {
  if (through_ != nullptr) {
    std::fwrite(bytes, 1, static_cast<std::size_t>(count), through_);
    return count;
  }
  text_.append(bytes, static_cast<std::size_t>(count));
  Trim();
  return count;
}

int HeldOutput::sync() {
  if (through_ != nullptr) std::fflush(through_);
  return 0;
}

void HeldOutput::Trim() {
  if (text_.size() <= limit_) return;
  // With a limit of 10 and 14 bytes held, excess is 4: the cut falls after the first newline at
  // index 4 or later, or after exactly 4 bytes when there is none.
  const std::size_t excess = text_.size() - limit_;
  const std::size_t lineEnd = text_.find('\n', excess);
  text_.erase(0, lineEnd == std::string::npos ? excess : lineEnd + 1);
}

}  // namespace quorven::host
