// `quorven attach`: the sysop's terminal on a running node's console. The node's screen is
// drawn by the terminal console, and the keys and mouse it decodes go to the node, all but
// the detach key, Ctrl-], which leaves the node running as it was.
#pragma once

#include <filesystem>
#include <ostream>
#include <string_view>

namespace quorven::host::attach {

inline constexpr char kDetachKey = 0x1D;  // Ctrl-]

enum class AttachEnd {
  kDetached,      // the sysop pressed the detach key (or the terminal went)
  kClosed,        // the node closed the console: it ended, or dropped or refused us
  kCannotAttach,  // no node serves a console there, or the terminal cannot be used
};

// Attaches the terminal on inFd/outFd to the console served at socketPath; what went
// wrong, and the detach key at the start, are told on messages. Returns how it ended.
AttachEnd RunAttach(const std::filesystem::path& socketPath, std::string_view node, int inFd,
                    int outFd, std::ostream& messages);

}  // namespace quorven::host::attach
