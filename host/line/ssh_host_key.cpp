// The SSH host key file; see ssh_host_key.h.
#include "host/line/ssh_host_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "host/error.h"

namespace quorven::host {

namespace {

// Keeps the door's secrets in files that only their owner may use. A host key is read from its
// file or, when there is none, generated, written under a temporary name and linked into place,
// then read back like an existing one. The password takes the same owner-only check but is never
// created here. Failures leave as HostError with the file's name and the reason.
constexpr std::size_t kMaxKeyFileBytes = 16 * 1024;

[[noreturn]] void FileFailure(const char* what, const std::filesystem::path& file,
                              const std::string& why) {
  throw HostError(code::kDeviceUnavailable, std::string("Device unavailable! (") + what + " " +
                                                file.string() + ": " + why + ")");
}

[[noreturn]] void KeyFailure(const std::filesystem::path& file, const std::string& why) {
  FileFailure("SSH host key", file, why);
}

std::string SystemReason() {
  return std::strerror(errno);
}

// The text of an open file (its head, at most kMaxKeyFileBytes), after checking that
// only its owner may use it.
std::string ReadOwnerOnly(const char* what, const std::filesystem::path& file, int fd) {
  // Checks the open descriptor, not the path, so the file tested is the one read below.
  struct stat info {};
  if (fstat(fd, &info) != 0) FileFailure(what, file, SystemReason());
  if (!S_ISREG(info.st_mode)) FileFailure(what, file, "not a regular file");
  // Any group or other bit is enough to refuse: 0640 leaves 0040 under this mask, 0600 leaves 0.
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    FileFailure(what, file, "others than its owner may use it (chmod 600 it)");
  }
  std::string text(kMaxKeyFileBytes, '\0');
  std::size_t used = 0;
  // A read may return less than asked for, so it goes on until the end of the file or a full
  // buffer.
  while (used < text.size()) {
    const ssize_t n = read(fd, text.data() + used, text.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FileFailure(what, file, SystemReason());
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  text.resize(used);
  return text;
}

SshKey ReadKey(const std::filesystem::path& file, int fd) {
  const std::string text = ReadOwnerOnly("SSH host key", file, fd);
  ssh_key key = nullptr;
  if (ssh_pki_import_privkey_base64(text.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK ||
      key == nullptr) {
    KeyFailure(file, "not a private key");
  }
  return SshKey(key);
}

std::string NewKeyText(const std::filesystem::path& file) {
  ssh_key made = nullptr;
  if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &made) != SSH_OK) KeyFailure(file, "no new key");
  // Owned from here on, so the key is freed also when the export fails and KeyFailure throws.
  const SshKey key(made);
  char* text = nullptr;
  if (ssh_pki_export_privkey_base64(key.get(), nullptr, nullptr, nullptr, &text) != SSH_OK) {
    KeyFailure(file, "the new key cannot be written out");
  }
  std::string out(text);
  ssh_string_free_char(text);
  return out;
}

void WriteAll(const std::filesystem::path& file, int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) KeyFailure(file, SystemReason());
    done += static_cast<std::size_t>(n);
  }
  // The text must be on disk before link gives it the final name, or a crash could leave a broken
  // key there.
  if (fsync(fd) != 0) KeyFailure(file, SystemReason());
}

// Writes a new key beside file and links it into place; false when another process
// put a key there first.
bool CreateKeyFile(const std::filesystem::path& file) {
  // In the same directory, because a hard link cannot cross file systems; the process id keeps two
  // starting nodes apart, as in "key.new412".
  const std::string temporary = file.string() + ".new" + std::to_string(getpid());
  const int fd =
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) KeyFailure(file, SystemReason());
  try {
    WriteAll(file, fd, NewKeyText(file));
  } catch (...) {
    close(fd);
    unlink(temporary.c_str());
    throw;
  }
  close(fd);
  // Unlike rename, link never replaces an existing file: it fails with EEXIST, and the key that
  // came first stays.
  const int linked = link(temporary.c_str(), file.c_str());
  // Saved because unlink may change errno; it is put back below for SystemReason.
  const int linkError = errno;
  unlink(temporary.c_str());
  if (linked == 0) return true;
  if (linkError == EEXIST) return false;
  errno = linkError;
  KeyFailure(file, SystemReason());
}

}  // namespace

SshKey LoadOrCreateHostKey(const std::filesystem::path& file) {
  // The first pass may find no file and make one, the second reads it. Whose key won the link does
  // not matter, since the result comes from the file in either case.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      try {
        SshKey key = ReadKey(file, fd);
        close(fd);
        return key;
      } catch (...) {
        close(fd);
        throw;
      }
    }
    // Only a missing file leads to a new key. A symbolic link, refused by O_NOFOLLOW, or a denied
    // open is an error.
    if (errno != ENOENT) KeyFailure(file, SystemReason());
    CreateKeyFile(file);
  }
  KeyFailure(file, "it vanished while being made");
}

std::string ReadSshPassword(const std::filesystem::path& file) {
  constexpr const char* kWhat = "SSH password file";
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) FileFailure(kWhat, file, SystemReason());
  std::string text;
  try {
    text = ReadOwnerOnly(kWhat, file, fd);
  } catch (...) {
    close(fd);
    throw;
  }
  close(fd);
  // Cuts at the first line end of either kind: "abc\r\nnote" gives "abc", and text without one
  // stays whole.
  text = text.substr(0, text.find_first_of("\r\n"));
  // An empty password would mean that none is asked, so an empty first line must fail.
  if (text.empty()) FileFailure(kWhat, file, "its first line is empty");
  return text;
}

}  // namespace quorven::host
