// An existing configuration file: the warning before anything changes, and the
// conversion of the older layout (seventeen whole lines) into the current one, with a
// backup of the old lines. A file already in the current layout is kept as it is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/config.h"
#include "common/terminal.h"

namespace quorven::setup {

// The most lines an older file may have.
inline constexpr int kOldLinesCapacity = 200;

// The warning screen and "Continue Y/n ?"; N or n ends the program with exit code 0.
void DetectPrevious(common::Terminal& term, std::string_view configName);

// The name up to its first full stop, then ".OLD": QUORVEN.CFG gives QUORVEN.OLD.
std::string BackupName(std::string_view configName);

// The file's lines as the conversion reads them: whole lines (a comma is part of the
// value). Ctrl-Z marks at the end of the file are dropped; a Ctrl-Z elsewhere stays in
// its line, so nothing after it is lost. HostError when there are more than 200.
std::vector<std::string> ReadOldLines(std::string_view bytes);

// Whether lines are already in the current layout (written by this program or by the
// front end), so converting them would put the values on the wrong lines. Current when
// line 9 holds a password verifier (only the current writers make one; the older layout
// has a board name there), or when line 3 is empty (reserved now, the port number
// before) and line 4 is one digit (the port now, the speed before), line 12 has more
// than one character (the modem's command now, the interrupt line before) or there are
// at least 16 lines with at most one character on line 4. Where the two layouts cannot
// be told apart this judges current: a file kept by mistake is unchanged, one converted
// by mistake would be scrambled.
bool IsCurrentLayout(const std::vector<std::string>& lines);

// Whether lines (at least 16) are what the conversion of old writes: lines 1-16 as
// saved, line 9 the verifier of old line 7 (empty when it was empty). A file that this
// program converted is kept on the next run, its backup with it, by this test.
bool IsConversionOf(const std::vector<std::string>& lines, const std::vector<std::string>& old);

// The current lines 1-16 from the old ones by the table of moved lines; old line 7 (the
// password in plain text) through SetPassword. No default or check is applied. Returns,
// in order, the lines whose value the save cannot keep whole (common::StoredWhole).
std::vector<int> ConvertOldLines(const std::vector<std::string>& old, common::ConfigLines& lines);

struct ConversionResult {
  bool converted = false;         // false: the file was already current and is kept
  std::vector<int> alteredLines;  // current lines whose value is not kept whole
};

// Backs up and converts the file, or says on screen that it is kept when it is already
// current (IsCurrentLayout, or IsConversionOf the backup). The backup holds the file's bytes
// unchanged and is readable by its owner only, as it holds the old password in plain text. Errors
// are HostError.
ConversionResult ConvertOldConfig(common::Terminal& term, std::string_view configName);

}  // namespace quorven::setup
