// Control sequence syntax as in ECMA-48: ESC [, parameter bytes 0x30-0x3F (';' and ':'
// separate parameters), intermediate bytes 0x20-0x2F, one final byte 0x40-0x7E.
#include "e2e/support/csi_guard.h"

namespace quorven::e2e {

namespace {
constexpr char kEsc = '\x1b';
bool IsFinal(char c) {
  return c >= 0x40 && c <= 0x7E;
}
}  // namespace

void CsiGuard::Filter(std::string_view bytes, std::string& out) {
  for (char c : bytes) {
    switch (state_) {
      case State::kGround:
        if (c == kEsc) {
          state_ = State::kEscape;
        } else {
          out += c;
        }
        break;
      case State::kEscape:
        if (c == '[') {
          state_ = State::kCsi;
          pending_.assign("\x1b[");
          separators_ = 0;
        } else {
          out += kEsc;
          if (c != kEsc) {
            out += c;
            state_ = State::kGround;
          }
        }
        break;
      case State::kCsi:
        InCsi(c, out);
        break;
      case State::kSkip:
        if (IsFinal(c)) state_ = State::kGround;
        if (c == kEsc) state_ = State::kEscape;
        break;
    }
  }
}

void CsiGuard::InCsi(char c, std::string& out) {
  if (c == kEsc) {
    // The sequence is cut short; the emulator drops it, and a new one begins.
    if (separators_ < kMaxParams)
      out += pending_;
    else
      ++dropped_;
    pending_.clear();
    state_ = State::kEscape;
    return;
  }
  pending_ += c;
  if (c == ';' || c == ':') ++separators_;
  if (IsFinal(c)) {
    if (separators_ < kMaxParams)
      out += pending_;
    else
      ++dropped_;
    pending_.clear();
    state_ = State::kGround;
  } else if (pending_.size() > kMaxLength) {
    Drop();
  }
}

void CsiGuard::Drop() {
  ++dropped_;
  pending_.clear();
  state_ = State::kSkip;
}

}  // namespace quorven::e2e
