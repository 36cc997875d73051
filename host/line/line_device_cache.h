// Keeps the line devices of the process, one per device name, so that a modem
// keeps listening while the line is closed and across restarts of the program. The
// program creates one cache at start (beside the clock and the console) and hands it
// to every SerialDriver it builds.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "host/line/line_device.h"
#include "host/line/virtual_modem.h"

namespace quorven::host {

class LoadedSshDoor;

// Where the SSH front doors of the modems (",ssh=" in a device name) keep their host
// key and find their password.
struct SshSettings {
  std::filesystem::path hostKeyDir;    // the key is hostKeyDir/ssh_host_ed25519_key
  std::filesystem::path passwordFile;  // empty: no password is asked
};

class LineDeviceCache {
 public:
  // Opens a real serial device; the program passes OpenSerialPort (serial_port.h).
  using SerialOpener = std::function<std::unique_ptr<LineDevice>(const std::string& device)>;

  // modemDefaults supplies the timings and buffer sizes of every virtual modem; the
  // address, port and options come from the device name.
  explicit LineDeviceCache(SerialOpener openSerial, VirtualModemOptions modemDefaults = {},
                           SshSettings ssh = {});
  ~LineDeviceCache();
  LineDeviceCache(const LineDeviceCache&) = delete;
  LineDeviceCache& operator=(const LineDeviceCache&) = delete;

  // The device for a device name, created on first use. Throws HostError 64 for a text
  // that is no device name, 68 when the device cannot be created. A failed creation is
  // not remembered: the next call tries again.
  LineDevice& Device(const std::string& deviceName);
  // Ends every device but the one of deviceName (a modem stops listening, a serial
  // port is closed). Only while none of them is open.
  void KeepOnly(const std::string& deviceName);

 private:
  SerialOpener openSerial_;
  VirtualModemOptions modemDefaults_;
  SshSettings ssh_;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<LineDevice>> devices_;
  std::map<std::string, std::unique_ptr<LoadedSshDoor>> doors_;  // ended before their modems
};

}  // namespace quorven::host
