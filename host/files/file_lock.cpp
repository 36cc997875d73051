#include "host/files/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "host/error.h"

namespace quorven::host {

namespace {
bool IsWriteRefusal(int err) {
  return err == EACCES || err == EROFS || err == EPERM;
}
}  // namespace

FileLock::FileLock(const std::filesystem::path& path) {
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd_ < 0 && IsWriteRefusal(errno)) {
    fd_ = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // No lock file and no right to make one: nobody can save beside it either, so
    // there is nothing to exclude (a save there fails on its own).
    if (fd_ < 0 && errno == ENOENT) return;
  }
  if (fd_ < 0) ThrowErrno(errno, "open lock file", path);
  while (flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    close(fd_);
    ThrowErrno(err, "lock", path);
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) close(fd_);  // closing the only descriptor releases the lock
}

}  // namespace quorven::host
