/*
 * Keeps a node's 16-byte area in a file named after a hash of the installation directory and the
 * node, and shows by a lock on that same file whether its owner lives. Reads, writes, claims and
 * owner checks first pass EnsurePrivateDir, then open the path without following a link. Content
 * and ownership are independent: writing needs no claim, and Release leaves the bytes in place.
 */
#include "host/marker.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "host/error.h"

namespace quorven::host {

namespace {

std::uint64_t Fnv1a(std::string_view s) {
  std::uint64_t h = 1469598103934665603ull;
  for (char c : s) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

void EnsurePrivateDir(const std::filesystem::path& dir) {
  // A directory that already exists passes here and is judged by the lstat below, which sees a
  // link as a link.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) ThrowErrno(errno, "mkdir", dir);
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) ThrowErrno(errno, "stat", dir);
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    throw HostError(code::kPermissionDenied, "runtime directory is not private: " + dir.string());
  }
  if ((st.st_mode & 0077) != 0) chmod(dir.c_str(), 0700);
}

void MemoryMarker::Write(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size() && i < area.size(); ++i)
    area[i] = static_cast<std::uint8_t>(bytes[i]);
}

std::filesystem::path DefaultRuntimeDir() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg) / "quorven";
  return std::filesystem::path("/tmp") / ("quorven-" + std::to_string(geteuid()));
}

FileMarker::FileMarker(std::filesystem::path runtimeDir, const std::filesystem::path& home,
                       std::string_view node)
    : dir_(std::move(runtimeDir)), path_(NodeRuntimeFile(dir_, home, node, ".marker")) {}

std::filesystem::path NodeRuntimeFile(const std::filesystem::path& runtimeDir,
                                      const std::filesystem::path& home, std::string_view node,
                                      std::string_view suffix) {
  char name[64];
  // Node "2" with ".marker" gives 16 hex digits and "-node2.marker"; the buffer leaves 42
  // characters for node and suffix together, and snprintf cuts the rest.
  std::snprintf(name, sizeof name, "%016llx-node%.*s%.*s",
                static_cast<unsigned long long>(Fnv1a(home.string())),
                static_cast<int>(node.size()), node.data(), static_cast<int>(suffix.size()),
                suffix.data());
  return runtimeDir / name;
}

std::array<std::uint8_t, 16> FileMarker::Read() {
  std::array<std::uint8_t, 16> area{};
  EnsurePrivateDir(dir_);
  const int fd = open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return area;  // no file: the area holds nothing yet
  // A file shorter than 16 bytes leaves the remaining bytes zero.
  const ssize_t n = read(fd, area.data(), area.size());
  close(fd);
  if (n < 0) area.fill(0);
  return area;
}

void FileMarker::Write(std::string_view bytes) {
  EnsurePrivateDir(dir_);
  // The whole area is written back, so writing 3 bytes keeps bytes 3 to 15 as they were.
  std::array<std::uint8_t, 16> area = Read();
  for (size_t i = 0; i < bytes.size() && i < area.size(); ++i)
    area[i] = static_cast<std::uint8_t>(bytes[i]);
  const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) ThrowErrno(errno, "open", path_);
  const ssize_t n = pwrite(fd, area.data(), area.size(), 0);
  // Saved first, because close may change errno.
  const int err = errno;
  close(fd);
  if (n != static_cast<ssize_t>(area.size())) ThrowErrno(err, "write", path_);
}

}  // namespace quorven::host

namespace quorven::host {

FileMarker::~FileMarker() {
  Release();
}

void FileMarker::Claim() {
  if (lockFd_ >= 0) return;
  EnsurePrivateDir(dir_);
  // Close-on-exec, so that no child program keeps the lock after the node has gone.
  const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) ThrowErrno(errno, "open", path_);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return;
  }
  // The lock belongs to this open file, so Read and Write can open and close their own without
  // dropping it.
  lockFd_ = fd;
}

void FileMarker::Release() {
  if (lockFd_ < 0) return;
  close(lockFd_);
  lockFd_ = -1;
}

bool FileMarker::OwnerAlive() {
  if (lockFd_ >= 0) return true;
  EnsurePrivateDir(dir_);
  const int fd = open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;  // no file: no owner
  // The shared lock is refused while an owner holds the exclusive one; if granted, the close gives
  // it back.
  const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

}  // namespace quorven::host
