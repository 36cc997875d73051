// The last screen as plain text with SGR colours, printed on the normal screen when the
// program ends in any way other than the sysop's exit, so it stays readable in the shell.
#pragma once

#include <string>

#include "host/screen.h"
#include "host/terminal/pc_colors.h"

namespace quorven::host::terminal {

// Rows 1 to the last one with anything visible, each without its trailing blanks (a
// blank on black); every row ends with a reset and CR LF. Empty when nothing shows.
std::string LastScreenText(const ScreenBuffer& screen, ColorMode mode);
// The rows from the first to the last with anything visible, as UTF-8 text alone, each
// ending in LF: for output that is not a terminal.
std::string PlainScreenText(const ScreenBuffer& screen);

}  // namespace quorven::host::terminal
