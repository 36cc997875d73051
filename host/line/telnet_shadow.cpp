// Telnet command tracking for the data fast path; see telnet_shadow.h.
#include "host/line/telnet_shadow.h"

#include <cstring>

namespace quorven::host {

namespace {
// Moves a state machine through a telnet stream one byte at a time and keeps the state between
// calls, so a command split across two buffers is still followed. Scan and ScanCommand make the
// step out of kData themselves and leave the other transitions to Step. Nothing here leaves kLost.
constexpr unsigned char kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                        kSe = 240;
}  // namespace

void TelnetShadow::Scan(std::string_view bytes) {
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  while (p < end) {
    if (state_ == State::kData) {
      // Plain data is skipped in one search, without a Step per byte.
      const void* iac = std::memchr(p, kIac, static_cast<std::size_t>(end - p));
      if (iac == nullptr) return;
      p = static_cast<const char*>(iac) + 1;
      state_ = State::kIac;
      continue;
    }
    if (state_ == State::kLost) return;
    Step(static_cast<unsigned char>(*p++));
  }
}

// From kData, the bytes 255 251 1 pass through kIac and kOption and return 3; a plain byte returns
// 1.
std::size_t TelnetShadow::ScanCommand(std::string_view bytes) {
  std::size_t used = 0;
  while (used < bytes.size() && state_ != State::kLost) {
    const auto c = static_cast<unsigned char>(bytes[used++]);
    if (state_ == State::kData) {
      if (c == kIac) state_ = State::kIac;
    } else {
      Step(c);
    }
    if (state_ == State::kData) return used;
  }
  // A lost stream claims the whole input, so Receive hands all of it to libtelnet.
  return state_ == State::kLost ? bytes.size() : used;
}

void TelnetShadow::Step(unsigned char c) {
  switch (state_) {
    case State::kIac:
      if (c == kWill || c == kWont || c == kDo || c == kDont) {
        state_ = State::kOption;
      } else if (c == kSb) {
        state_ = State::kSb;
      } else {
        state_ = State::kData;  // a command of its own, or an escaped 255
      }
      return;
    case State::kOption:
      state_ = State::kData;
      return;
    case State::kSb:
      // The option byte is taken unchecked: even 255 here starts no command.
      state_ = State::kSbData;
      return;
    case State::kSbData:
      if (c == kIac) state_ = State::kSbIac;
      return;
    case State::kSbIac:
      if (c == kSe) {
        state_ = State::kData;
      } else if (c == kIac) {
        state_ = State::kSbData;
      } else {
        state_ = State::kLost;  // a protocol error; the parser's recovery is its own
      }
      return;
    case State::kData:
    case State::kLost:
      return;
  }
}

}  // namespace quorven::host
