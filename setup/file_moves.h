// The files of an older installation moved into the sub-directories: the batch and
// statistics files by a change of name that never replaces a file already there, then
// the display and log files, every match of a pattern, replacing files of the same name.
// Everything is done in-process; no command line is built.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "common/terminal.h"
#include "setup/move_file.h"

namespace quorven::setup {

// Whether a DOS name matches a pattern with * and ?, without regard to case.
bool DosNameMatches(std::string_view pattern, std::string_view name);
// The plain files directly in dir whose names match (hidden ones excluded), sorted.
std::vector<std::filesystem::path> MatchingFiles(const std::filesystem::path& dir,
                                                 std::string_view pattern);

// EVENT.BAT to BAT\EVENT1.BAT; BBS1.BAT, BBS2.BAT, DOOR.BAT, KEYWORD.BAT to BAT\;
// QUORVEN.DAT to DATA\. Each only when present, never over a file already there.
void MoveOldFiles(common::Terminal& term);
// *.ANS, *.ASC and *.PCB into ANSI, *.LOG into LOGS, replacing files of the same name;
// the files first, then the links, so that a link to a file moved with it still finds
// it.
void MoveDisplayFiles(common::Terminal& term);

}  // namespace quorven::setup
