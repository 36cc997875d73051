#include "setup/file_moves.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace quorven::setup {

namespace {

struct OldFile {
  std::string_view source;
  std::string_view destination;
};
constexpr std::array<OldFile, 6> kOldFiles = {{
    {"EVENT.BAT", "BAT\\EVENT1.BAT"},
    {"BBS1.BAT", "BAT\\BBS1.BAT"},
    {"BBS2.BAT", "BAT\\BBS2.BAT"},
    {"DOOR.BAT", "BAT\\DOOR.BAT"},
    {"KEYWORD.BAT", "BAT\\KEYWORD.BAT"},
    {"QUORVEN.DAT", "DATA\\QUORVEN.DAT"},
}};

struct FileGroup {
  std::string_view pattern;
  std::string_view directory;
};
constexpr std::array<FileGroup, 4> kDisplayFiles = {{
    {"*.ANS", "ANSI"},
    {"*.ASC", "ANSI"},
    {"*.PCB", "ANSI"},
    {"*.LOG", "LOGS"},
}};

char Fold(char c) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

}  // namespace

bool DosNameMatches(std::string_view pattern, std::string_view name) {
  // Iterative wildcard match, going back to the last * on a mismatch.
  size_t p = 0;
  size_t n = 0;
  size_t star = std::string_view::npos;
  size_t resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || Fold(pattern[p]) == Fold(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::filesystem::path> MatchingFiles(const std::filesystem::path& dir,
                                                 std::string_view pattern) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::error_code ec;
    if (!entry.is_regular_file(ec)) continue;
    if (DosNameMatches(pattern, name)) found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

void MoveOldFiles(common::Terminal& term) {
  for (const auto& file : kOldFiles) {
    if (!term.FileExists(file.source)) continue;
    MoveFile(term.Resolve(file.source), term.Resolve(file.destination), AtDestination::kRefuse);
  }
}

void MoveDisplayFiles(common::Terminal& term) {
  // What matches at the start, the files first and the links after them: a link to a
  // file moved on this run then finds it in its new place.
  struct Move {
    std::filesystem::path from;
    std::string_view directory;
  };
  std::vector<Move> files;
  std::vector<Move> links;
  for (const auto& group : kDisplayFiles) {
    for (auto& from : MatchingFiles(term.home(), group.pattern)) {
      (IsLink(from) ? links : files).push_back({std::move(from), group.directory});
    }
  }
  for (const auto* moves : {&files, &links}) {
    for (const auto& move : *moves) {
      // A file of the same name there (in any case) is replaced, as MOVE /Y does.
      const auto to =
          term.Resolve(std::string(move.directory) + "\\" + move.from.filename().string());
      MoveFile(move.from, to, AtDestination::kReplace);
    }
  }
}

}  // namespace quorven::setup
