// The setup program from its command line to its exit code: the previous-file warning,
// the title, the sub-directories, a new configuration file from the questions or the
// conversion of an existing one, the file moves and the closing texts. It shows
// everything on the local screen and reads only the local keyboard; it never opens a line.
#pragma once

#include <string>
#include <string_view>

#include "common/terminal.h"

namespace quorven::setup {

// The sub-directories, in the order they are created.
inline constexpr std::string_view kSubdirectories[] = {"DATA", "ANSI", "BAT", "LOGS"};

// Runs the whole program on a terminal without a line (the setup flavour) and returns its
// exit code: 0 after a normal run, the usage text or a declined conversion, 200 after an
// error once the title was shown. failure, when given, gets the reason of an error (the
// screen only says that there was one).
int RunSetupProgram(common::Terminal& term, std::string_view commandTail,
                    std::string* failure = nullptr);

}  // namespace quorven::setup
