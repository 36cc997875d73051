/*
 * Reads, splits and writes files through plain descriptors, turning failed system calls into
 * exceptions. Both whole-file and head reads run through one bounded loop, and line reading splits
 * the bytes that loop returns. Appending takes two steps: the caller opens a descriptor, then
 * passes it to the write loop, which closes it only on failure.
 */
#include "common/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "host/error.h"
#include "host/files/whole_file.h"

namespace quorven::common {

void WriteAllTo(int fd, std::string_view bytes, const std::filesystem::path& path) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because close may overwrite errno. The descriptor is gone after the throw, so
      // the caller must not close it again.
      const int err = errno;
      close(fd);
      host::ThrowErrno(err, "write", path);
    }
    done += static_cast<size_t>(n);
  }
}

namespace {

// Reads from the start of the file until its end or limit bytes, whichever comes first.
std::string ReadUpTo(const std::filesystem::path& path, size_t limit) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) host::ThrowErrno(errno, "open", path);
  std::string out;
  char buf[65536];
  while (out.size() < limit) {
    // The last request shrinks to what is left: with a limit of 100000, a full first read of 65536
    // leaves at most 34464 to ask for.
    const ssize_t n = read(fd, buf, std::min(sizeof buf, limit - out.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      close(fd);
      host::ThrowErrno(err, "read", path);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return out;
}

}  // namespace

std::string ReadFileBytes(const std::filesystem::path& path) {
  return ReadUpTo(path, std::numeric_limits<size_t>::max());
}

std::string ReadFileHead(const std::filesystem::path& path, size_t maxBytes) {
  return ReadUpTo(path, maxBytes);
}

std::vector<std::string> SplitLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::string current;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r') {
      lines.push_back(std::move(current));
      current.clear();
      // Takes CR LF as one line end. "a\r\n\nb" gives "a", "" and "b", since the second LF ends an
      // empty line.
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      lines.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

std::vector<std::string> ReadTextLines(const std::filesystem::path& path) {
  return SplitLines(ReadFileBytes(path));
}

void SaveTextFile(host::FileSystem& fs, const std::filesystem::path& path,
                  const std::vector<std::string>& lines) {
  std::string bytes;
  for (const auto& line : lines) {
    bytes += line;
    bytes += "\r\n";
  }
  host::SaveWholeFile(fs, path, bytes);
}

int OpenForAppend(const std::filesystem::path& path) {
  // O_APPEND puts each write at the current end of the file, even if another process has extended
  // it meanwhile.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) host::ThrowErrno(errno, "open", path);
  return fd;
}

}  // namespace quorven::common
