#include "setup/backup_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/files/file_system.h"
#include "host/files/whole_file.h"

namespace quorven::setup {

namespace {

// The real calls, with every file created readable and writable by its owner only, so
// the temporary file of the save never shows the password to anyone else.
class PrivateFiles final : public host::FileSystem {
 public:
  int Open(const char* path, int flags, mode_t mode) override {
    return system_.Open(path, flags, mode & 0600);
  }
  ssize_t Write(int fd, const void* data, std::size_t size) override {
    return system_.Write(fd, data, size);
  }
  int Sync(int fd) override { return system_.Sync(fd); }
  int Close(int fd) override { return system_.Close(fd); }
  int Rename(const char* from, const char* to) override { return system_.Rename(from, to); }
  int Unlink(const char* path) override { return system_.Unlink(path); }

 private:
  host::SystemFileSystem system_;
};

// The save keeps the mode of the file it replaces: an earlier backup is made private
// first (a link is not followed; the save replaces the link itself).
void MakePrivate(const std::filesystem::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) fchmod(fd, 0600);
  close(fd);
}

}  // namespace

void WriteBackup(const std::filesystem::path& path, std::string_view bytes) {
  PrivateFiles files;
  host::RemoveLeftTemporaries(files, path);
  MakePrivate(path);
  host::SaveWholeFile(files, path, bytes);
}

}  // namespace quorven::setup
