#include "frontend/chat/chat.h"

namespace quorven::frontend {

// The page and the chat arrive with the chat change; until then a page returns at
// once to the menu and Alt-C does nothing.
void Chat::PageSysop() {}
void Chat::ChatSession() {}

}  // namespace quorven::frontend
