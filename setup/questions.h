// The questions of a new configuration: one form field per setting, each with its
// longest answer and the rule that fills in a default or asks again.
#pragma once

#include <span>

#include "common/config.h"
#include "common/form.h"
#include "common/terminal.h"

namespace quorven::setup {

// In the order asked; the password is typed twice, masked.
std::span<const common::FormField> SetupQuestions();

// Asks every question into lines 1-16 (line 3 stays empty; line 10 is a copy of line 2).
void AskQuestions(common::Terminal& term, common::ConfigLines& lines);

}  // namespace quorven::setup
