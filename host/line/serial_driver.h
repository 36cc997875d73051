// The serial driver the program uses as its line: the open text "COMn:speed,N,8,1..."
// picks COM port n, QUORVEN_COMn names the device behind it (default: the built-in
// modem on 127.0.0.1, port 2322 + node), and the device comes from the process's
// LineDeviceCache.
#pragma once

#include <string>

#include "host/line.h"
#include "host/line/line_device.h"
#include "host/line/line_device_cache.h"

namespace quorven::host {

class SerialDriver : public Line {
 public:
  // The cache must outlive the driver.
  SerialDriver(EnvLookup env, int node, LineDeviceCache& devices);
  ~SerialDriver() override;

  void Open(std::string_view comSpec) override;
  void Close() override;
  // Taking a new open text for the device already open changes only the DT option, so
  // DTR never drops in between and a caller stays connected.
  void Reopen(std::string_view comSpec) override;
  bool IsOpen() const override { return open_; }
  std::size_t BytesWaiting() override;
  std::string Read(std::size_t max) override;
  void Write(std::string_view data, bool recordEnd) override;
  LineSignals Signals() override;
  int WaitFd() const override;
  int RingFd() const override;
  std::string DevicePath() const override;
  std::string CallerAddress() const override;
  std::string CallerCharset() const override;
  std::uint64_t BusyCallsTurnedAway() override;
  std::vector<LineEvent> TakeLineEvents() override;
  std::string BeginChildSession() override;
  void EndChildSession() override;

 private:
  // The device name behind the COM port of parts: QUORVEN_COMn, else the node's default.
  std::string DeviceNameFor(const ComSpecParts& parts) const;
  LineDevice& Resolve(const ComSpecParts& parts);

  EnvLookup env_;
  int node_;
  LineDeviceCache& devices_;
  LineDevice* device_ = nullptr;  // the device last opened; kept after Close
  bool open_ = false;
  bool keepDtr_ = false;
};

}  // namespace quorven::host
