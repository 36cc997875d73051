// Loads the SSH front door's module (ssh_module.h) and starts a door from it: the module
// is looked for beside the program (a build tree) and in ../lib/quorven (an installed
// one), and kept for the life of the process.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "host/line/virtual_modem.h"

namespace quorven::host {

struct SshDoorSetup {
  std::string address;
  int port = 0;
  std::filesystem::path hostKeyFile;
  std::filesystem::path passwordFile;  // empty: no password is asked
  bool sharePort = false;              // the nodes of a hunt group share the port
};

// A running door; ending it closes the listener and every SSH connection.
class LoadedSshDoor {
 public:
  using Offer = std::function<void(IncomingCall)>;
  // Throws HostError 68 when the module cannot be loaded or the door cannot start.
  LoadedSshDoor(const SshDoorSetup& setup, Offer offer);
  ~LoadedSshDoor();
  LoadedSshDoor(const LoadedSshDoor&) = delete;
  LoadedSshDoor& operator=(const LoadedSshDoor&) = delete;

 private:
  static void OfferFromModule(void* self, int fd, const char* peer);

  Offer offer_;
  void* door_ = nullptr;
  void (*close_)(void*) = nullptr;
};

}  // namespace quorven::host
