// The setup program's two pictures in block characters: the small logo of the title and
// the usage text, and the product banner of the previous-installation warning.
#pragma once

#include "common/terminal.h"

namespace quorven::setup {

// Seven lines at the cursor, each ended: block characters in light blue, the lettering
// in yellow, on black.
void DrawSmallLogo(common::Terminal& term);
// Five lines at the cursor, each ended, in blinking light red on black.
void DrawProductBanner(common::Terminal& term);

}  // namespace quorven::setup
