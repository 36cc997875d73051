// The file-system calls behind the files the program writes itself (whole-file saves
// and appended logs). Each call returns what the system call returns and sets errno
// the same way, so the writers above it are the same code for the real calls and for
// the test wrapper that makes chosen calls fail (fault_file_system.h).
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace quorven::host {

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual int Open(const char* path, int flags, mode_t mode) = 0;
  virtual ssize_t Write(int fd, const void* data, std::size_t size) = 0;
  virtual int Sync(int fd) = 0;
  virtual int Close(int fd) = 0;
  virtual int Rename(const char* from, const char* to) = 0;
  virtual int Unlink(const char* path) = 0;
};

// The real calls.
class SystemFileSystem final : public FileSystem {
 public:
  int Open(const char* path, int flags, mode_t mode) override;
  ssize_t Write(int fd, const void* data, std::size_t size) override;
  int Sync(int fd) override;
  int Close(int fd) override;
  int Rename(const char* from, const char* to) override;
  int Unlink(const char* path) override;
};

}  // namespace quorven::host
