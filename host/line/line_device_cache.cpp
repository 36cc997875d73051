// Process-wide cache of line devices; see line_device_cache.h.
#include "host/line/line_device_cache.h"

#include "host/error.h"
#include "host/line/device_name.h"
#include "host/line/ssh_door_loader.h"

namespace quorven::host {

namespace {

// Builds line devices from their names on first use and returns the same object for that name
// afterwards. Device parses the name, then makes a virtual modem, with an SSH door if the name has
// one, or calls the serial opener. A door hands its calls to its modem through a reference, so it
// must end before that modem. One mutex guards both maps.
std::unique_ptr<VirtualModem> CreateModem(const ModemDevice& modem, VirtualModemOptions options) {
  options.address = modem.address;
  options.port = modem.port;
  options.raw = modem.raw;
  options.pace = modem.pace;
  options.hunt = modem.hunt;
  options.charset = modem.charset;
  return std::make_unique<VirtualModem>(std::move(options));
}

// A hunt group's nodes share the SSH port as they share the telnet one: an SSH caller who
// reaches a busy node is passed on like any other.
std::unique_ptr<LoadedSshDoor> CreateDoor(const ModemDevice& device, const SshSettings& settings,
                                          VirtualModem& modem) {
  SshDoorSetup options;
  options.address = device.ssh->address;
  options.port = device.ssh->port;
  options.sharePort = device.hunt;
  options.hostKeyFile = settings.hostKeyDir / "ssh_host_ed25519_key";
  options.passwordFile = settings.passwordFile;
  // The reference stays valid when the modem's unique_ptr moves into the map, since the modem
  // itself does not move.
  return std::make_unique<LoadedSshDoor>(
      std::move(options), [&modem](IncomingCall call) { modem.OfferConnection(std::move(call)); });
}

}  // namespace

LineDeviceCache::LineDeviceCache(SerialOpener openSerial, VirtualModemOptions modemDefaults,
                                 SshSettings ssh)
    : openSerial_(std::move(openSerial)),
      modemDefaults_(std::move(modemDefaults)),
      ssh_(std::move(ssh)) {}

// Defined here, where LoadedSshDoor is a complete type, as destroying the doors needs it.
LineDeviceCache::~LineDeviceCache() = default;

// The lock is held through creation, so two threads asking for one name cannot build it twice. The
// returned reference lasts until KeepOnly drops the device or the cache ends.
LineDevice& LineDeviceCache::Device(const std::string& deviceName) {
  std::lock_guard lock(mutex_);
  if (auto it = devices_.find(deviceName); it != devices_.end()) return *it->second;
  const std::optional<DeviceName> parsed = ParseDeviceName(deviceName);
  if (!parsed) {
    throw HostError(code::kUnableToOpen, "Unable to open port or file: \"" + deviceName +
                                             "\" is not a device name; " + kDeviceNameForms);
  }
  // The door is declared after the device so that it is destroyed first if a later step throws.
  std::unique_ptr<LineDevice> device;
  std::unique_ptr<LoadedSshDoor> door;
  if (const auto* modem = std::get_if<ModemDevice>(&*parsed)) {
    auto virtualModem = CreateModem(*modem, modemDefaults_);
    if (modem->ssh) door = CreateDoor(*modem, ssh_, *virtualModem);
    device = std::move(virtualModem);
  } else if (openSerial_) {
    device = openSerial_(std::get<SerialDevice>(*parsed).device);
  }
  // Also reached when no serial opener was given.
  if (!device) throw HostError(code::kDeviceUnavailable, "Device unavailable!");
  LineDevice& result = *device;
  devices_.emplace(deviceName, std::move(device));
  if (door) doors_.emplace(deviceName, std::move(door));
  return result;
}

void LineDeviceCache::KeepOnly(const std::string& deviceName) {
  std::lock_guard lock(mutex_);
  std::erase_if(doors_, [&](const auto& entry) { return entry.first != deviceName; });
  std::erase_if(devices_, [&](const auto& entry) { return entry.first != deviceName; });
}

}  // namespace quorven::host
