#include "frontend/caller/caller_session.h"

#include "frontend/line/wait_loop.h"
#include "frontend/node.h"

namespace quorven::frontend {

// Placeholders until the caller session lands: a caller is returned to idle at once.
void CallerSession::Run() { node_.loop().ReturnToIdle(); }
void CallerSession::ShowCallerMenu() {}
void CallerSession::ShowBuiltInMenu() {}
void CallerSession::ShowOfflineNotice() {}
void CallerSession::InactivityTimeout() {}
void CallerSession::LocalLogon() {}
void CallerSession::ToggleKeywordAccess() {}
void CallerSession::RunBatch() {}

}  // namespace quorven::frontend
