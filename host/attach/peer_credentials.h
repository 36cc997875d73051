// Who is on the other end of a Unix socket, and whether that one may attach to a node's
// console: the node's own user, and root.
#pragma once

#include <sys/types.h>

#include <optional>

namespace quorven::host::attach {

struct Peer {
  pid_t pid = 0;
  uid_t uid = 0;
};

// The peer's credentials as the kernel recorded them at connect, or nothing.
std::optional<Peer> PeerOf(int socketFd);

bool MayAttach(uid_t peer, uid_t owner);

}  // namespace quorven::host::attach
