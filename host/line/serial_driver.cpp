// The program's line over a line device; see serial_driver.h.
#include "host/line/serial_driver.h"

#include "host/error.h"
#include "host/line/device_name.h"

namespace quorven::host {

SerialDriver::SerialDriver(EnvLookup env, int node, LineDeviceCache& devices)
    : env_(std::move(env)), node_(node), devices_(devices) {}

SerialDriver::~SerialDriver() {
  if (open_) device_->Close(keepDtr_);
}

std::string SerialDriver::DeviceNameFor(const ComSpecParts& parts) const {
  const std::string variable = "QUORVEN_COM" + std::to_string(parts.port);
  std::optional<std::string> named = env_ ? env_(variable) : std::nullopt;
  return named ? *named : DefaultDeviceName(node_);
}

LineDevice& SerialDriver::Resolve(const ComSpecParts& parts) {
  return devices_.Device(DeviceNameFor(parts));
}

namespace {

// The open text comes from the configuration's port and speed lines: the message names it,
// so that a sysop who left the port empty sees why nothing opened.
ComSpecParts PartsOf(std::string_view comSpec) {
  std::optional<ComSpecParts> parts = ParseComSpec(comSpec);
  if (!parts) {
    throw HostError(code::kUnableToOpen,
                    "Unable to open port or file: \"" + std::string(comSpec) +
                        "\" names no port to open (the configuration's COM port and speed "
                        "lines must hold numbers from 1)");
  }
  return *parts;
}

}  // namespace

void SerialDriver::Open(std::string_view comSpec) {
  const ComSpecParts parts = PartsOf(comSpec);
  if (open_) Close();
  const std::string name = DeviceNameFor(parts);
  // A line given up for another (the port changed on the configuration screen) stops
  // listening, so that its callers are refused instead of answered by nobody.
  devices_.KeepOnly(name);
  LineDevice& device = devices_.Device(name);
  device.Open(parts);
  device_ = &device;
  keepDtr_ = parts.keepDtr;
  open_ = true;
}

void SerialDriver::Reopen(std::string_view comSpec) {
  const ComSpecParts parts = PartsOf(comSpec);
  if (open_ && &Resolve(parts) == device_) {
    keepDtr_ = parts.keepDtr;
    return;
  }
  Close();
  Open(comSpec);
}

void SerialDriver::Close() {
  if (!open_) return;
  device_->Close(keepDtr_);
  open_ = false;
}

std::size_t SerialDriver::BytesWaiting() {
  return open_ ? device_->BytesWaiting() : 0;
}

std::string SerialDriver::Read(std::size_t max) {
  return open_ ? device_->Read(max) : "";
}

void SerialDriver::Write(std::string_view data, bool recordEnd) {
  if (!open_) return;
  if (!recordEnd) {
    device_->Write(data);
    return;
  }
  std::string record(data);
  record += '\r';
  device_->Write(record);
}

LineSignals SerialDriver::Signals() {
  if (open_) return device_->Signals();
  LineSignals closed;
  if (device_ == nullptr) return closed;
  // The modem's carrier still shows on a closed port: a hang-up waits for it to go.
  const LineSignals device = device_->Signals();
  closed.carrier = device.carrier;
  closed.dtr = keepDtr_ && device.dtr;
  return closed;
}

int SerialDriver::WaitFd() const {
  return open_ ? device_->WaitFd() : -1;
}

int SerialDriver::RingFd() const {
  return open_ ? device_->RingFd() : -1;
}

std::string SerialDriver::CallerAddress() const {
  return device_ != nullptr ? device_->PeerAddress() : "";
}

std::string SerialDriver::CallerCharset() const {
  return device_ != nullptr ? device_->CallerCharset() : "cp437";
}

std::uint64_t SerialDriver::BusyCallsTurnedAway() {
  return device_ != nullptr ? device_->BusyRejected() : 0;
}

std::vector<LineEvent> SerialDriver::TakeLineEvents() {
  return device_ != nullptr ? device_->TakeEvents() : std::vector<LineEvent>{};
}

std::string SerialDriver::DevicePath() const {
  return device_ ? device_->DevicePath() : "";
}

std::string SerialDriver::BeginChildSession() {
  if (!open_) throw HostError(code::kDeviceUnavailable, "Device unavailable!");
  return device_->BeginChildSession();
}

void SerialDriver::EndChildSession() {
  if (device_) device_->EndChildSession();
}

}  // namespace quorven::host
