// An exclusive lock that nodes sharing one installation take around a read-merge-save
// of a shared file. The lock is held on a separate lock file, because a file saved
// whole is replaced by a rename and a lock on it would stay with the old inode. The
// kernel drops the lock with the process, so a killed node never leaves it held.
#pragma once

#include <filesystem>

namespace quorven::host {

class FileLock {
 public:
  // Creates the lock file when absent and waits for the lock. A symbolic link at path
  // is refused; failures are HostError. A lock file that exists in a directory this
  // process may not write to is locked read-only; one that is absent there holds
  // nothing, since no node can save in that directory.
  explicit FileLock(const std::filesystem::path& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace quorven::host
