// The backup of a converted configuration file: the old bytes in a file that only its
// owner may read, since they hold the old password in plain text.
#pragma once

#include <filesystem>
#include <string_view>

namespace quorven::setup {

// Saves bytes whole as path, replacing an earlier backup only once the new one is
// written and flushed in full: on any failure (a full disk) the earlier backup is left
// as it was and HostError is thrown.
void WriteBackup(const std::filesystem::path& path, std::string_view bytes);

}  // namespace quorven::setup
