// Circular byte queue; see byte_ring.h.
#include "host/line/byte_ring.h"

#include <algorithm>

#include "host/line/byte_copy.h"

namespace quorven::host {

namespace {
constexpr std::size_t kMinCapacity = 4096;
}  // namespace

void ByteRing::Append(std::string_view bytes) {
  if (bytes.empty()) return;
  if (size_ + bytes.size() > buffer_.size()) Grow(size_ + bytes.size());
  const std::size_t capacity = buffer_.size();
  const std::size_t tail = (head_ + size_) & (capacity - 1);
  const std::size_t first = std::min(bytes.size(), capacity - tail);
  CopyBytes(buffer_.data() + tail, bytes.data(), first);
  CopyBytes(buffer_.data(), bytes.data() + first, bytes.size() - first);
  size_ += bytes.size();
}

std::array<std::string_view, 2> ByteRing::Pieces() const {
  if (size_ == 0) return {};
  const std::size_t first = std::min(size_, buffer_.size() - head_);
  return {std::string_view(buffer_.data() + head_, first),
          std::string_view(buffer_.data(), size_ - first)};
}

void ByteRing::Consume(std::size_t n) {
  n = std::min(n, size_);
  size_ -= n;
  // An empty ring starts again at the front, so that the next pieces do not wrap.
  head_ = size_ == 0 ? 0 : (head_ + n) & (buffer_.size() - 1);
}

std::string ByteRing::TakeAll() {
  std::string out;
  out.reserve(size_);
  for (std::string_view piece : Pieces()) AppendBytes(out, piece);
  Clear();
  return out;
}

// Moves the queue into a buffer of at least `needed` bytes, front first.
void ByteRing::Grow(std::size_t needed) {
  std::size_t capacity = std::max(kMinCapacity, buffer_.size());
  while (capacity < needed) capacity *= 2;
  std::vector<char> bigger(capacity);
  std::size_t at = 0;
  for (std::string_view piece : Pieces()) {
    if (piece.empty()) continue;
    CopyBytes(bigger.data() + at, piece.data(), piece.size());
    at += piece.size();
  }
  buffer_.swap(bigger);
  if (held_) retired_.push_back(std::move(bigger));
  head_ = 0;
}

}  // namespace quorven::host
