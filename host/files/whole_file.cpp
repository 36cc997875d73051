#include "host/files/whole_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "host/error.h"

namespace quorven::host {

namespace {

constexpr int kNameAttempts = 16;
constexpr char kTempSuffix[] = ".tmp";

// Eight hex digits from the kernel's random source (the process id and a counter when
// it has nothing to give), so that no planted or left-over file can own the name.
std::string RandomTag() {
  static unsigned counter = 0;
  unsigned value = 0;
  if (getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value)) {
    value = static_cast<unsigned>(getpid()) * 2654435761U + ++counter;
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", value);
  return buf;
}

// Writes everything or fails with errno set.
bool WriteAll(FileSystem& fs, int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = fs.Write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

struct TempFile {
  int fd = -1;
  std::filesystem::path path;
};

TempFile CreateTemporary(FileSystem& fs, const std::filesystem::path& target) {
  const std::filesystem::path dir = target.parent_path();
  int err = 0;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    TempFile temp;
    temp.path = dir / (target.filename().string() + "." + RandomTag() + kTempSuffix);
    temp.fd =
        fs.Open(temp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (temp.fd >= 0) return temp;
    err = errno;
    if (err != EEXIST) break;
  }
  ThrowErrno(err, "create a temporary file for", target);
}

// Flushes the directory entry of the rename. A file system that cannot flush
// directories says EINVAL; there is nothing more to do on it.
void SyncDirectory(FileSystem& fs, const std::filesystem::path& dir) {
  const int fd = fs.Open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) ThrowErrno(errno, "open directory", dir);
  const int rc = fs.Sync(fd);
  const int err = errno;
  fs.Close(fd);
  if (rc != 0 && err != EINVAL) ThrowErrno(err, "flush directory", dir);
}

// The permissions the saved file keeps: those of the file it replaces (a sysop's 0600
// on a file that holds the password verifier stays), 0644 for a new one. A file this
// process may not write, or one without any write permission (which even root's
// writes would only pass by privilege), is refused as a write to it would be: the
// rename would replace it all the same.
mode_t ModeToKeep(const std::filesystem::path& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0644;
  if ((st.st_mode & 0222) == 0) ThrowErrno(EACCES, "write", path);
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) ThrowErrno(errno, "write", path);
  return st.st_mode & 07777;
}

}  // namespace

bool IsTemporaryNameFor(std::string_view name, std::string_view target) {
  const std::string_view suffix(kTempSuffix);
  return name.size() == target.size() + 1 + 8 + suffix.size() && name.starts_with(target) &&
         name[target.size()] == '.' && name.ends_with(suffix);
}

void RemoveLeftTemporaries(FileSystem& fs, const std::filesystem::path& target) {
  std::error_code ec;
  std::filesystem::directory_iterator it(target.parent_path(), ec);
  if (ec) return;
  const std::string name = target.filename().string();
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    if (IsTemporaryNameFor(it->path().filename().string(), name) &&
        it->symlink_status(ec).type() == std::filesystem::file_type::regular) {
      fs.Unlink(it->path().c_str());
    }
  }
}

void SaveWholeFile(FileSystem& fs, const std::filesystem::path& path, std::string_view bytes) {
  const mode_t mode = ModeToKeep(path);
  TempFile temp = CreateTemporary(fs, path);
  const char* step = "set the permissions of";
  bool ok = mode == 0644 || fchmod(temp.fd, mode) == 0;
  if (ok) {
    step = "write";
    ok = WriteAll(fs, temp.fd, bytes);
  }
  if (ok) {
    step = "flush";
    ok = fs.Sync(temp.fd) == 0;
  }
  int err = errno;
  if (fs.Close(temp.fd) != 0 && ok) {
    ok = false;
    err = errno;
    step = "close";
  }
  if (ok && fs.Rename(temp.path.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
    step = "rename";
  }
  if (!ok) {
    fs.Unlink(temp.path.c_str());
    ThrowErrno(err, step, path);
  }
  SyncDirectory(fs, path.parent_path());
}

void AppendToLog(FileSystem& fs, const std::filesystem::path& path, std::string_view bytes) {
  const int fd =
      fs.Open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) ThrowErrno(errno, "open", path);
  // Nodes of one installation share their logs: the lock keeps another node's entry
  // from landing between the length taken here and a cut back to it.
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  struct stat before {};
  const bool sized = fstat(fd, &before) == 0;
  const bool ok = WriteAll(fs, fd, bytes);
  const int err = errno;
  // Part of an entry, cut short by a full disk, would run into the next one.
  if (!ok && sized) (void)ftruncate(fd, before.st_size);
  const bool closed = fs.Close(fd) == 0;
  if (!ok) ThrowErrno(err, "write", path);
  if (!closed) ThrowErrno(errno, "close", path);
}

}  // namespace quorven::host
