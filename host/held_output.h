// Standard error held back while the terminal console draws on the same terminal: what
// the node reports during the run is kept (the newest part, within a limit) and printed
// once the screen has been left, instead of being written over the status screen. Once
// nothing is drawn any more (the terminal has gone), it is released: what is held goes
// out, and everything after it goes straight through.
#pragma once

#include <cstddef>
#include <cstdio>
#include <streambuf>
#include <string>

namespace quorven::host {

class HeldOutput final : public std::streambuf {
 public:
  explicit HeldOutput(std::size_t limitBytes) : limit_(limitBytes) {}

  // Everything held so far; empties the hold.
  std::string Take();
  // Writes what is held to `out` and passes every later write through to it.
  void Release(std::FILE* out);

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* bytes, std::streamsize count) override;
  int sync() override;

 private:
  // Drops the oldest whole lines once the hold is over its limit.
  void Trim();

  std::size_t limit_;
  std::string text_;
  std::FILE* through_ = nullptr;
};

}  // namespace quorven::host
