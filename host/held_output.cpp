#include "host/held_output.h"

namespace quorven::host {

std::string HeldOutput::Take() {
  std::string out;
  out.swap(text_);
  return out;
}

HeldOutput::int_type HeldOutput::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  text_.push_back(traits_type::to_char_type(ch));
  Trim();
  return ch;
}

std::streamsize HeldOutput::xsputn(const char* bytes, std::streamsize count) {
  text_.append(bytes, static_cast<std::size_t>(count));
  Trim();
  return count;
}

void HeldOutput::Trim() {
  if (text_.size() <= limit_) return;
  const std::size_t excess = text_.size() - limit_;
  const std::size_t lineEnd = text_.find('\n', excess);
  text_.erase(0, lineEnd == std::string::npos ? excess : lineEnd + 1);
}

}  // namespace quorven::host
