// The SSH front door's files: its host key, an ed25519 key made on first start and kept
// in a file only its owner may read, so that callers meet the same key on every start;
// and the optional password a sysop keeps in a file of the same kind.
#pragma once

#include <libssh/libssh.h>

#include <filesystem>
#include <memory>
#include <string>

namespace quorven::host {

struct SshKeyFree {
  void operator()(ssh_key key) const { ssh_key_free(key); }
};
using SshKey = std::unique_ptr<ssh_key_struct, SshKeyFree>;

// Reads the private key in file, or makes a new one and writes it there (mode 0600,
// published whole: a second node starting at the same moment reads the first one's).
// Throws HostError 68 when the file cannot be read, written or parsed, or when others
// than its owner may read or write it.
SshKey LoadOrCreateHostKey(const std::filesystem::path& file);

// The first line of file (without its line end). Throws HostError 68 when it cannot be
// read, is empty, or others than its owner may read or write it.
std::string ReadSshPassword(const std::filesystem::path& file);

}  // namespace quorven::host
