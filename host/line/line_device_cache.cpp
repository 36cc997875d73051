// Process-wide cache of line devices; see line_device_cache.h.
#include "host/line/line_device_cache.h"

#include "host/error.h"
#include "host/line/device_spec.h"

namespace quorven::host {

namespace {

std::unique_ptr<LineDevice> CreateModem(const ModemSpec& spec, VirtualModemOptions options) {
  options.address = spec.address;
  options.port = spec.port;
  options.raw = spec.raw;
  options.pace = spec.pace;
  return std::make_unique<VirtualModem>(std::move(options));
}

}  // namespace

LineDeviceCache::LineDeviceCache(SerialOpener openSerial, VirtualModemOptions modemDefaults)
    : openSerial_(std::move(openSerial)), modemDefaults_(std::move(modemDefaults)) {}

LineDevice& LineDeviceCache::Device(const std::string& specText) {
  std::lock_guard lock(mutex_);
  if (auto it = devices_.find(specText); it != devices_.end()) return *it->second;
  const std::optional<DeviceSpec> spec = ParseDeviceSpec(specText);
  if (!spec) throw HostError(code::kUnableToOpen, "Unable to open port or file.");
  std::unique_ptr<LineDevice> device;
  if (const auto* modem = std::get_if<ModemSpec>(&*spec)) {
    device = CreateModem(*modem, modemDefaults_);
  } else if (openSerial_) {
    device = openSerial_(std::get<SerialSpec>(*spec).device);
  }
  if (!device) throw HostError(code::kDeviceUnavailable, "Device unavailable!");
  LineDevice& result = *device;
  devices_.emplace(specText, std::move(device));
  return result;
}

}  // namespace quorven::host
