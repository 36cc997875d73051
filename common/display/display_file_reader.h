// Reads a display file as lines, in pieces of bounded size: a line ends at CR (an LF
// right after it is skipped) or at a bare LF (files edited on the host). A line longer
// than a piece comes in several pieces, so a file of any size, with NUL bytes or no
// line end at all, is read with bounded memory. A Ctrl-Z ends the text.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::common {

class DisplayFileReader {
 public:
  static constexpr std::size_t kDefaultPiece = 64 * 1024;

  explicit DisplayFileReader(const std::filesystem::path& path,
                             std::size_t maxPiece = kDefaultPiece);
  ~DisplayFileReader();
  DisplayFileReader(const DisplayFileReader&) = delete;
  DisplayFileReader& operator=(const DisplayFileReader&) = delete;

  // False when the file could not be opened as a regular file.
  bool IsOpen() const { return file_ != nullptr; }

  // The next piece of the current line (without its line end). lineEnds is true when
  // the piece finishes its line; a last line without a line end also finishes. False
  // at the end of the file (an empty last line is no line).
  bool Next(std::string& piece, bool& lineEnds);

  // Whether needle occurs in carry followed by the rest of the current line (from the
  // read position to the line's end). The read position does not move. carry is the
  // end of the piece already read, so a needle split between the two is found.
  bool RestOfLineContains(std::string_view carry, std::string_view needle);

 private:
  // The next byte, or -1 at the end of the file.
  int Get();
  int Peek();
  bool Refill();
  long Offset() const;
  void SeekTo(long offset);

  std::FILE* file_ = nullptr;
  std::size_t maxPiece_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  long bufferStart_ = 0;    // file offset of buffer_[0]
  bool textEnded_ = false;  // a Ctrl-Z was read: nothing after it is text
};

}  // namespace quorven::common
