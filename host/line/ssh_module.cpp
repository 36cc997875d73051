// The entry points of the SSH front door's module; see ssh_module.h.
#include "host/line/ssh_module.h"

#include <cstdio>
#include <exception>

#include "host/line/ssh_door.h"
#include "host/line/ssh_host_key.h"

using quorven::host::IncomingCall;
using quorven::host::ReadSshPassword;
using quorven::host::SshDoor;
using quorven::host::SshDoorOptions;

// Starts and ends a door behind two C functions, turning the spec into SshDoorOptions and the C
// callback into the door's offer. Exceptions stop here and become text in error with a null
// result, since the two sides share only C types.
extern "C" __attribute__((visibility("default"))) void* quorven_ssh_open(
    const QuorvenSshDoorSpec* spec, char* error, std::size_t errorSize) {
  try {
    SshDoorOptions options;
    options.address = spec->address;
    options.port = spec->port;
    options.hostKeyFile = spec->hostKeyFile;
    options.sharePort = spec->sharePort != 0;
    if (spec->passwordFile[0] != '\0') options.password = ReadSshPassword(spec->passwordFile);
    // Copies the callback and context, because the door's thread uses them after the caller's spec
    // may be gone.
    auto offer = [call = spec->offer, context = spec->context](const IncomingCall& incoming) {
      call(context, incoming.fd, incoming.peer.c_str());
    };
    return new SshDoor(std::move(options), std::move(offer));
  } catch (const std::exception& e) {
    std::snprintf(error, errorSize, "%s", e.what());
  } catch (...) {
    std::snprintf(error, errorSize, "Device unavailable! (SSH front door)");
  }
  return nullptr;
}

extern "C" __attribute__((visibility("default"))) void quorven_ssh_close(void* door) {
  delete static_cast<SshDoor*>(door);
}
