// The two ways the program writes its own files. A file saved whole survives a kill at
// any moment with either its old or its new content; a log is only ever appended to,
// so a kill may lose the entry being written but never an earlier one.
#pragma once

#include <filesystem>
#include <string_view>

#include "host/files/file_system.h"

namespace quorven::host {

// Writes bytes to a temporary file created exclusively under a unique name in the same
// directory, flushes it, renames it over path and flushes the directory. On failure the
// temporary file is removed, the old file is untouched and HostError is thrown. The file
// keeps the permissions of the one it replaces; one without write permission for this
// process is refused (HostError) and left as it is.
void SaveWholeFile(FileSystem& fs, const std::filesystem::path& path, std::string_view bytes);

// Appends bytes with one write, creating the file when absent. A symbolic link at path
// is refused like any other failure (HostError), so an entry never lands outside the
// installation through a planted link.
void AppendToLog(FileSystem& fs, const std::filesystem::path& path, std::string_view bytes);

// Whether name is one of the temporary names SaveWholeFile uses for target's name.
bool IsTemporaryNameFor(std::string_view name, std::string_view target);
// Removes the temporary files of target that a save cut short by a kill left behind.
// Only the one program that saves target may call it, while it is not saving.
void RemoveLeftTemporaries(FileSystem& fs, const std::filesystem::path& target);

}  // namespace quorven::host
