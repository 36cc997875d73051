// A real serial port (with a real modem on it) as a line device.
#pragma once

#include <memory>
#include <string>

#include "host/line/line_device.h"

namespace quorven::host {

// Opens the serial device (for example /dev/ttyS0); throws HostError 64 or 68.
std::unique_ptr<LineDevice> OpenSerialPort(const std::string& device);

}  // namespace quorven::host
