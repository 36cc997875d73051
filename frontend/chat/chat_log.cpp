#include "frontend/chat/chat_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/text_file.h"
#include "host/error.h"

namespace quorven::frontend {

void ChatLog::Open(const std::filesystem::path& path) {
  Close();
  path_ = path;
  appendFd_ = common::OpenForAppend(path);
  rewriteFd_ = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (rewriteFd_ < 0) {
    const int err = errno;
    Close();
    host::ThrowErrno(err, "open", path);
  }
  // Both descriptors must hold the same file, or an erase would write into another.
  struct stat a {};
  struct stat b {};
  if (fstat(appendFd_, &a) != 0 || fstat(rewriteFd_, &b) != 0 || a.st_dev != b.st_dev ||
      a.st_ino != b.st_ino) {
    Close();
    throw host::HostError(host::code::kPathFileAccess, "chat log changed while opened");
  }
  pos_ = end_ = textStart_ = ownFrom_ = a.st_size;
}

void ChatLog::Close() {
  if (appendFd_ >= 0) close(appendFd_);
  if (rewriteFd_ >= 0) close(rewriteFd_);
  appendFd_ = rewriteFd_ = -1;
}

void ChatLog::Rewrite(std::string_view bytes, off_t at) {
  while (!bytes.empty()) {
    const ssize_t n = pwrite(rewriteFd_, bytes.data(), bytes.size(), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      host::ThrowErrno(errno, "write", path_);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
    at += n;
  }
}

void ChatLog::Write(std::string_view bytes) {
  if (!IsOpen() || bytes.empty()) return;
  if (pos_ < end_) {
    const auto over = std::min<size_t>(bytes.size(), static_cast<size_t>(end_ - pos_));
    Rewrite(bytes.substr(0, over), pos_);
    pos_ += static_cast<off_t>(over);
    bytes.remove_prefix(over);
  }
  if (bytes.empty()) return;
  try {
    common::WriteAllTo(appendFd_, bytes, path_);
  } catch (...) {
    appendFd_ = -1;  // closed by the failed write
    Close();
    throw;
  }
  // Appending leaves the descriptor's offset just after what it wrote, even when
  // another node appended to the same log meanwhile; then an erase stops where this
  // node's bytes begin.
  const off_t after = lseek(appendFd_, 0, SEEK_CUR);
  const off_t landed = after - static_cast<off_t>(bytes.size());
  if (landed != end_) ownFrom_ = landed;
  pos_ = end_ = after;
}

void ChatLog::EraseLastByte() {
  if (!IsOpen() || pos_ <= std::max(textStart_, ownFrom_)) return;
  char last = 0;
  if (pread(rewriteFd_, &last, 1, pos_ - 1) != 1 || last == '\n') return;
  Rewrite(" ", pos_ - 1);
  --pos_;
}

bool ChatLog::IsSameFile(const std::filesystem::path& path) const {
  struct stat mine {};
  struct stat other {};
  if (!IsOpen() || fstat(appendFd_, &mine) != 0 || stat(path.c_str(), &other) != 0) return false;
  return mine.st_dev == other.st_dev && mine.st_ino == other.st_ino;
}

}  // namespace quorven::frontend
