// A queue of bytes in one circular buffer: bytes join at the back and leave from the
// front without moving the rest, so sending a little at a time costs what is sent,
// not what is queued. The buffer grows (to a power of two) when a append needs room.
// While Pieces() are in use without the owner's lock (a send in flight), Hold() keeps
// every buffer the bytes were in until Release(), so that a growing append meanwhile
// leaves them where they are.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::host {

class ByteRing {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void Append(std::string_view bytes);
  // The queued bytes from the front in order: one piece, or two where they wrap.
  std::array<std::string_view, 2> Pieces() const;
  // Drops n bytes (at most size()) from the front.
  void Consume(std::size_t n);
  void Clear() { head_ = size_ = 0; }
  // Everything queued, in order; the ring is empty afterwards.
  std::string TakeAll();
  void Hold() { held_ = true; }
  void Release() {
    held_ = false;
    retired_.clear();
  }

 private:
  void Grow(std::size_t needed);
  std::vector<char> buffer_;
  bool held_ = false;
  std::vector<std::vector<char>> retired_;  // buffers outgrown while held
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

}  // namespace quorven::host
