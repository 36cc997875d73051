/*
 * Hands every operation straight to the matching POSIX call without retrying or looping, so a
 * short write or an EINTR reaches the caller, which has to deal with it as WriteAll does.
 */
#include "host/files/file_system.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace quorven::host {

int SystemFileSystem::Open(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}

ssize_t SystemFileSystem::Write(int fd, const void* data, std::size_t size) {
  return ::write(fd, data, size);
}

int SystemFileSystem::Sync(int fd) {
  return ::fsync(fd);
}

int SystemFileSystem::Close(int fd) {
  return ::close(fd);
}

int SystemFileSystem::Rename(const char* from, const char* to) {
  return ::rename(from, to);
}

int SystemFileSystem::Unlink(const char* path) {
  return ::unlink(path);
}

}  // namespace quorven::host
