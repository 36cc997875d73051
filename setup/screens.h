// The setup program's screens: the title, the status screen with a mark per step, the
// usage text, the error screen, the closing texts, and AskKey, its one-key question.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/terminal.h"

namespace quorven::setup {

// One flag per step of the status screen, set when the step is done.
using SetupStatus = std::array<bool, 4>;

struct KeyAnswer {
  int answer;       // -1 for Y or y, 0 for N or n, 1 for any other key
  std::string key;  // the key itself, upper-cased
};

// The prompt and one blank in the colours given, then one local key; leaves the colours
// white on black.
KeyAnswer AskKey(common::Terminal& term, std::string_view prompt, int fg, int bg);

// The small logo and the title box, with 25 dots drawn 0.07 s apart, then a 3 s pause.
void ShowTitle(common::Terminal& term);
// A clear screen with a mark for each step (a check mark when done, a block when not),
// then a 1 s pause.
void ShowSetupStatus(common::Terminal& term, const SetupStatus& status);
void ShowUsage(common::Terminal& term);
// The notice "There was an undetermined error!" and, from row 24, where the files go.
void ShowErrorScreen(common::Terminal& term);
// The closing texts; backupName names the backup when a conversion made one (empty
// otherwise), alteredLines the converted lines not kept whole. Ends with AskKey.
void ShowClosingTexts(common::Terminal& term, std::string_view backupName,
                      const std::vector<int>& alteredLines);

}  // namespace quorven::setup
