// Keeps control sequences with more parameters than libvterm 0.1.4 can hold (it
// overruns its argument array past 16) away from the emulator; passes everything else.
#pragma once

#include <string>
#include <string_view>

namespace quorven::e2e {

class CsiGuard {
 public:
  // The most parameters a control sequence may carry to be passed on.
  static constexpr int kMaxParams = 16;
  // A sequence longer than this many bytes is dropped too (it is no real output).
  static constexpr size_t kMaxLength = 1024;

  // Appends to `out` what of `bytes` may reach the emulator; a control sequence is held
  // back until its final byte shows whether it is safe.
  void Filter(std::string_view bytes, std::string& out);
  int dropped() const { return dropped_; }

 private:
  enum class State { kGround, kEscape, kCsi, kSkip };
  void InCsi(char c, std::string& out);
  void Drop();

  State state_ = State::kGround;
  std::string pending_;
  int separators_ = 0;
  int dropped_ = 0;
};

}  // namespace quorven::e2e
