// Loading the SSH front door's module; see ssh_door_loader.h.
#include "host/line/ssh_door_loader.h"

#include <dlfcn.h>

#include <array>
#include <system_error>

#include "host/error.h"
#include "host/line/ssh_module.h"

namespace quorven::host {

namespace {

// Finds the SSH module on disk, resolves its two entry points and wraps one running door in an
// object. The constructor passes the settings through a plain C struct, with the object itself as
// context; callers then come back through OfferFromModule, on the door's thread, and go on to
// offer_. The destructor ends the door through the module's own close function.
constexpr char kModuleName[] = "quorven_ssh.so";

struct Module {
  QuorvenSshOpenFunction open = nullptr;
  QuorvenSshCloseFunction close = nullptr;
  std::string failure;
};

Module LoadModule() {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::filesystem::path dir = program.parent_path();
  Module module;
  for (const std::filesystem::path& candidate :
       {dir / kModuleName, dir / ".." / "lib" / "quorven" / kModuleName}) {
    // RTLD_NOW makes an unresolved symbol fail here, with a message, and not at some later call.
    void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      // With neither file present, the error carries both loader messages, joined by "; ".
      module.failure += std::string(module.failure.empty() ? "" : "; ") + dlerror();
      continue;
    }
    module.open = reinterpret_cast<QuorvenSshOpenFunction>(dlsym(handle, kQuorvenSshOpenName));
    module.close = reinterpret_cast<QuorvenSshCloseFunction>(dlsym(handle, kQuorvenSshCloseName));
    if (module.open != nullptr && module.close != nullptr) return module;
    module.failure = candidate.string() + " is not the SSH module";
  }
  return module;
}

}  // namespace

LoadedSshDoor::LoadedSshDoor(const SshDoorSetup& setup, Offer offer) : offer_(std::move(offer)) {
  // The system loads the module once and hands out the same one after; it is never
  // unloaded, since its thread and code serve the door until the process ends.
  const Module module = LoadModule();
  if (module.open == nullptr) {
    throw HostError(code::kDeviceUnavailable, "Device unavailable! (SSH callers need " +
                                                  std::string(kModuleName) + ": " + module.failure +
                                                  ")");
  }
  // The spec holds bare pointers, so these strings must live until open returns.
  const std::string keyFile = setup.hostKeyFile.string();
  const std::string passwordFile = setup.passwordFile.string();
  const QuorvenSshDoorSpec spec{setup.address.c_str(),
                                setup.port,
                                keyFile.c_str(),
                                passwordFile.c_str(),
                                setup.sharePort ? 1 : 0,
                                OfferFromModule,
                                this};
  std::array<char, 512> error{};
  // The door's thread may offer a caller before this constructor ends, which works because offer_
  // is already initialized.
  door_ = module.open(&spec, error.data(), error.size());
  if (door_ == nullptr) throw HostError(code::kDeviceUnavailable, error.data());
  close_ = module.close;
}

LoadedSshDoor::~LoadedSshDoor() {
  // Closing joins the door's thread, so offer_ is not called after this and can be destroyed.
  close_(door_);
}

void LoadedSshDoor::OfferFromModule(void* self, int fd, const char* peer) {
  static_cast<LoadedSshDoor*>(self)->offer_(IncomingCall{fd, peer, true});
}

}  // namespace quorven::host
