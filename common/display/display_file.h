// Display files (menus and notices the sysop designs, in the ANSI sub-directory):
// .ANS (ANSI art) and .ASC (plain text) files are sent to the caller raw and drawn on
// the local screen by the local ANSI interpreter; .PCB files carry "@" colour codes
// and are rendered through SendText, which reaches the local screen and the caller.
#pragma once

#include <string_view>

#include "common/terminal.h"

namespace quorven::common {

// True for a name whose last four characters are exactly ".PCB".
bool IsPcbName(std::string_view name);

// Shows a display file during a call: clears the local screen, shows the file there
// and sends it to the caller. .ANS and .ASC lines go out raw, each followed by CR LF
// and the record end; a .PCB file reaches the caller once, rendered (colour sequences
// for an ANSI caller, plain text otherwise). Stops at the next line when the carrier
// is gone; while the modem holds CTS low each line waits 0.2 s, drops the caller's
// waiting input and is sent anyway.
void SendDisplayFile(Terminal& terminal, std::string_view name);

// Shows a display file on the local screen: a .PCB name is rendered (and so also sent
// to a caller online); any other file goes through the local ANSI interpreter only.
void ShowDisplayFile(Terminal& terminal, std::string_view name);

// Whether the display file can be opened and read as a regular file.
bool DisplayFileReadable(Terminal& terminal, std::string_view name);

// Renders a .PCB file one character at a time through SendText, in the colours of its
// "@" codes (0 on 0 before the first code; a code stays in force across lines). A
// line containing "CLS" clears the local screen first; Ctrl-E characters are dropped.
void RenderPcbFile(Terminal& terminal, std::string_view name);

}  // namespace quorven::common
