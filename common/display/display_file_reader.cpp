// Line pieces of a display file through a private read buffer.
#include "common/display/display_file_reader.h"

#include <cstring>

namespace quorven::common {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr int kCr = '\r';
constexpr int kLf = '\n';
constexpr char kEndOfFile = 26;

}  // namespace

DisplayFileReader::DisplayFileReader(const std::filesystem::path& path, std::size_t maxPiece)
    : maxPiece_(maxPiece == 0 ? 1 : maxPiece), buffer_(kBufferSize) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return;
  file_ = std::fopen(path.c_str(), "rb");
}

DisplayFileReader::~DisplayFileReader() {
  if (file_ != nullptr) std::fclose(file_);
}

// A Ctrl-Z ends the text, as in every DOS text file: what follows it (the SAUCE record
// that describes a piece of ANSI art) is not shown.
bool DisplayFileReader::Refill() {
  bufferStart_ += static_cast<long>(len_);
  pos_ = 0;
  len_ = 0;
  if (textEnded_) return false;
  len_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
  if (const void* end = std::memchr(buffer_.data(), kEndOfFile, len_)) {
    len_ = static_cast<std::size_t>(static_cast<const char*>(end) - buffer_.data());
    textEnded_ = true;
  }
  return len_ > 0;
}

int DisplayFileReader::Peek() {
  if (pos_ >= len_ && !Refill()) return -1;
  return static_cast<unsigned char>(buffer_[pos_]);
}

int DisplayFileReader::Get() {
  const int c = Peek();
  if (c >= 0) ++pos_;
  return c;
}

long DisplayFileReader::Offset() const {
  return bufferStart_ + static_cast<long>(pos_);
}

void DisplayFileReader::SeekTo(long offset) {
  std::fseek(file_, offset, SEEK_SET);
  bufferStart_ = offset;
  pos_ = 0;
  len_ = 0;
  textEnded_ = false;
}

bool DisplayFileReader::Next(std::string& piece, bool& lineEnds) {
  piece.clear();
  lineEnds = false;
  if (file_ == nullptr) return false;
  while (piece.size() < maxPiece_) {
    const int c = Get();
    if (c < 0) {
      lineEnds = true;
      return !piece.empty();
    }
    if (c == kLf) {
      lineEnds = true;
      return true;
    }
    if (c == kCr) {
      if (Peek() == kLf) Get();
      lineEnds = true;
      return true;
    }
    piece += static_cast<char>(c);
  }
  // A full piece: it still finishes the line when the line end comes right after it.
  const int next = Peek();
  if (next < 0) {
    lineEnds = true;
  } else if (next == kLf || next == kCr) {
    Get();
    if (next == kCr && Peek() == kLf) Get();
    lineEnds = true;
  }
  return true;
}

bool DisplayFileReader::RestOfLineContains(std::string_view carry, std::string_view needle) {
  if (file_ == nullptr || needle.empty()) return false;
  if (carry.find(needle) != std::string_view::npos) return true;
  const long start = Offset();
  // A window of the last needle-size bytes is enough to find a match.
  std::string window(carry.substr(carry.size() > needle.size() ? carry.size() - needle.size() : 0));
  bool found = false;
  for (int c = Get(); c >= 0 && c != kCr && c != kLf; c = Get()) {
    window += static_cast<char>(c);
    if (window.size() > needle.size()) window.erase(0, 1);
    if (window == needle) {
      found = true;
      break;
    }
  }
  SeekTo(start);
  return found;
}

}  // namespace quorven::common
