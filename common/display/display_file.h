// Display files: sending a menu or notice to the caller and showing it on the local
// screen. Interim version: the full renderer (colour codes, the local ANSI
// interpreter) replaces it.
#pragma once

#include <string_view>

#include "common/terminal.h"

namespace quorven::common {

// Clears the local screen, shows the file locally and sends its lines raw to the
// caller, each with CR LF and the record end; stops when the carrier drops.
void SendDisplayFile(Terminal& terminal, std::string_view name);
// Shows the file on the local screen only.
void ShowDisplayFile(Terminal& terminal, std::string_view name);

}  // namespace quorven::common
