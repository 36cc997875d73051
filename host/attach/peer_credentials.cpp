/*
 * Takes a socket peer's identity from the kernel and judges it by uid alone.
 */
#include "host/attach/peer_credentials.h"

#include <sys/socket.h>

namespace quorven::host::attach {

std::optional<Peer> PeerOf(int socketFd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // A shorter answer could leave uid at 0, which MayAttach admits as root.
  if (getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
    return std::nullopt;
  }
  return Peer{cred.pid, cred.uid};
}

bool MayAttach(uid_t peer, uid_t owner) {
  return peer == owner || peer == 0;
}

}  // namespace quorven::host::attach
