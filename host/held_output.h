// Standard error held back while the terminal console draws on the same terminal: what
// the node reports during the run is kept (the newest part, within a limit) and printed
// once the screen has been left, instead of being written over the status screen.
#pragma once

#include <cstddef>
#include <streambuf>
#include <string>

namespace quorven::host {

class HeldOutput final : public std::streambuf {
 public:
  explicit HeldOutput(std::size_t limitBytes) : limit_(limitBytes) {}

  // Everything held so far; empties the hold.
  std::string Take();

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* bytes, std::streamsize count) override;

 private:
  // Drops the oldest whole lines once the hold is over its limit.
  void Trim();

  std::size_t limit_;
  std::string text_;
};

}  // namespace quorven::host
