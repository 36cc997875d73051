// One file of an older installation moved into a sub-directory: a change of name where
// it can be, a copy where the sub-directory is on another file system, and a symbolic
// link given a target that still reaches the same file from its new place.
#pragma once

#include <filesystem>

namespace quorven::setup {

// What a move does with a file already at its destination.
enum class AtDestination { kRefuse, kReplace };

// Gives from the name to, failing with HostError when to exists already (rename(2)
// would replace it silently). Across file systems it fails (EXDEV) like rename(2).
void RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves from to to. Across file systems the file is copied, flushed and only then
// removed; a copy that fails (a full disk) leaves the source as it was and nothing at
// to. A link whose relative target would miss from to's directory gets a target
// relative to that directory. Errors are HostError.
void MoveFile(const std::filesystem::path& from, const std::filesystem::path& to,
              AtDestination existing);

// Whether path is itself a symbolic link.
bool IsLink(const std::filesystem::path& path);

}  // namespace quorven::setup
