// Process-wide cache of line devices; see line_device_cache.h.
#include "host/line/line_device_cache.h"

#include "host/error.h"
#include "host/line/device_name.h"

namespace quorven::host {

namespace {

std::unique_ptr<LineDevice> CreateModem(const ModemDevice& modem, VirtualModemOptions options) {
  options.address = modem.address;
  options.port = modem.port;
  options.raw = modem.raw;
  options.pace = modem.pace;
  options.hunt = modem.hunt;
  options.charset = modem.charset;
  return std::make_unique<VirtualModem>(std::move(options));
}

}  // namespace

LineDeviceCache::LineDeviceCache(SerialOpener openSerial, VirtualModemOptions modemDefaults)
    : openSerial_(std::move(openSerial)), modemDefaults_(std::move(modemDefaults)) {}

LineDevice& LineDeviceCache::Device(const std::string& deviceName) {
  std::lock_guard lock(mutex_);
  if (auto it = devices_.find(deviceName); it != devices_.end()) return *it->second;
  const std::optional<DeviceName> parsed = ParseDeviceName(deviceName);
  if (!parsed) {
    throw HostError(code::kUnableToOpen, "Unable to open port or file: \"" + deviceName +
                                             "\" is not a device name; " + kDeviceNameForms);
  }
  std::unique_ptr<LineDevice> device;
  if (const auto* modem = std::get_if<ModemDevice>(&*parsed)) {
    device = CreateModem(*modem, modemDefaults_);
  } else if (openSerial_) {
    device = openSerial_(std::get<SerialDevice>(*parsed).device);
  }
  if (!device) throw HostError(code::kDeviceUnavailable, "Device unavailable!");
  LineDevice& result = *device;
  devices_.emplace(deviceName, std::move(device));
  return result;
}

}  // namespace quorven::host
