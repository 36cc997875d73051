// Text files as the program keeps them: CR LF line ends when written, and CR LF,
// bare CR or bare LF taken as a line end when read (files edited on the host). Files
// saved whole are written to a temporary file and renamed over the old one.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::common {

// The whole file as bytes; HostError on failure.
std::string ReadFileBytes(const std::filesystem::path& path);
// Splits bytes into lines; a last line without a line end counts when not empty.
std::vector<std::string> SplitLines(std::string_view bytes);
std::vector<std::string> ReadTextLines(const std::filesystem::path& path);
// Writes every line followed by CR LF through a temporary file and a rename.
void WriteTextFileAtomic(const std::filesystem::path& path, const std::vector<std::string>& lines);
void WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes);
// Appends bytes, creating the file when absent.
void AppendToFile(const std::filesystem::path& path, std::string_view bytes);
// Opens a log for appending, creating it when absent; a name that is a link is refused
// (the program writes its logs only into files of its own). Returns the descriptor;
// HostError on failure.
int OpenForAppend(const std::filesystem::path& path);
// Writes all of bytes to fd (retrying short writes); on failure closes fd and throws
// HostError naming path.
void WriteAllTo(int fd, std::string_view bytes, const std::filesystem::path& path);

}  // namespace quorven::common
