// DOS-style file names on the host: every name is relative to the home directory,
// uses backslash as separator and matches what exists without regard to case (the
// exact name first). A file the program creates gets the name as written.
#pragma once

#include <filesystem>
#include <string_view>

namespace quorven::host {

// The host path for a DOS name under home. Existing components are matched without
// regard to case; components that do not exist keep the spelling given. Names that
// would leave home (absolute paths, "..", drive letters) are refused with HostError
// 75 (path/file access error).
std::filesystem::path ResolveDosPath(const std::filesystem::path& home, std::string_view dosName);

// True when the name is a normal file or a directory (hidden entries, whose names
// begin with a dot, are not found).
bool DosFileExists(const std::filesystem::path& home, std::string_view dosName);

}  // namespace quorven::host
