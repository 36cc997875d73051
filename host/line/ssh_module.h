// The seam between the program and its SSH front door. The door (ssh_door.h) is built as
// a module of its own, quorven_ssh.so, loaded the first time a device name asks for SSH
// callers, so that a node without them never maps libssh and the crypto libraries
// beneath it (about 2.5 MB of resident memory). The two sides meet through plain C
// types only, since the module carries its own C++ run time in release builds.
#pragma once

#include <cstddef>

extern "C" {

struct QuorvenSshDoorSpec {
  const char* address;
  int port;
  const char* hostKeyFile;
  const char* passwordFile;  // "": no password is asked
  int sharePort;             // not 0: the port is shared by the nodes of a hunt group
  // Called on the door's thread with a caller whose shell is open: the modem's end of
  // the bridge (the callee owns it) and the peer as "address:port".
  void (*offer)(void* context, int fd, const char* peer);
  void* context;
};

// Starts a door; nullptr with the reason in error (at most errorSize bytes, ended by a
// NUL) when the host key or the listening port cannot be had.
using QuorvenSshOpenFunction = void* (*)(const QuorvenSshDoorSpec* spec, char* error,
                                         std::size_t errorSize);
// Ends a door that QuorvenSshOpenFunction started.
using QuorvenSshCloseFunction = void (*)(void* door);

inline constexpr char kQuorvenSshOpenName[] = "quorven_ssh_open";
inline constexpr char kQuorvenSshCloseName[] = "quorven_ssh_close";
}
