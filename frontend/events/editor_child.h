// The sysop's text editor on an event's batch file: which editor, and how it is started.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "host/child.h"

namespace quorven::frontend {

// $VISUAL, else $EDITOR, else vi; a variable set but empty counts as unset.
std::string SysopEditor(const std::optional<std::string>& visual,
                        const std::optional<std::string>& editor);

// The editor on file, on the local terminal, in home. The editor's text is a command as
// the sysop set it (it may carry options, "emacs -nw"), so the shell reads it; the
// file's name reaches the editor as a separate argument and is never read as a command.
host::ChildRequest EditorRequest(const std::string& editor, const std::filesystem::path& file,
                                 const std::filesystem::path& home);

}  // namespace quorven::frontend
