// Text files as the program keeps them: CR LF line ends when written, and CR LF,
// bare CR or bare LF taken as a line end when read (files edited on the host). Files
// saved whole go through the host's crash-safe whole-file save.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/files/file_system.h"

namespace quorven::common {

// The whole file as bytes; HostError on failure.
std::string ReadFileBytes(const std::filesystem::path& path);
// At most maxBytes from the start of the file (fewer when it is shorter); HostError
// on failure. Whatever a file holds beyond them is never read.
std::string ReadFileHead(const std::filesystem::path& path, size_t maxBytes);
// Splits bytes into lines; a last line without a line end counts when not empty.
std::vector<std::string> SplitLines(std::string_view bytes);
std::vector<std::string> ReadTextLines(const std::filesystem::path& path);
// Saves every line followed by CR LF as the whole file (host::SaveWholeFile).
void SaveTextFile(host::FileSystem& fs, const std::filesystem::path& path,
                  const std::vector<std::string>& lines);
// Opens a log for appending, creating it when absent; a name that is a link is refused
// (the program writes its logs only into files of its own). Returns the descriptor;
// HostError on failure.
int OpenForAppend(const std::filesystem::path& path);
// Writes all of bytes to fd (retrying short writes); on failure closes fd and throws
// HostError naming path.
void WriteAllTo(int fd, std::string_view bytes, const std::filesystem::path& path);

}  // namespace quorven::common
