#include "frontend/configscreen/config_screen.h"

namespace quorven::frontend {

// The configuration screen arrives with its own change; until then S does nothing.
void ConfigScreen::Show() {}

}  // namespace quorven::frontend
