// A serial handle over a port that libserialport knows (a UART, a USB serial adaptor):
// open, line settings, modem signals and DTR go through the library.
#include <libserialport.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "host/error.h"
#include "host/line/serial_handle.h"

namespace quorven::host {

namespace {

// The errno behind the last failed call; EINVAL for a refused argument.
int LastError(sp_return result) {
  return result == SP_ERR_FAIL ? sp_last_error_code() : EINVAL;
}

struct ConfigDeleter {
  void operator()(sp_port_config* config) const { sp_free_config(config); }
};
using ConfigPtr = std::unique_ptr<sp_port_config, ConfigDeleter>;

ConfigPtr NewConfig(const std::string& path) {
  sp_port_config* config = nullptr;
  if (sp_new_config(&config) != SP_OK) ThrowDeviceIo("configure", path, ENOMEM);
  return ConfigPtr(config);
}

class LibSerialHandle : public SerialHandle {
 public:
  LibSerialHandle(sp_port* port, std::string path) : port_(port), path_(std::move(path)) {}
  ~LibSerialHandle() override {
    sp_close(port_);
    sp_free_port(port_);
  }
  LibSerialHandle(const LibSerialHandle&) = delete;
  LibSerialHandle& operator=(const LibSerialHandle&) = delete;

  // Opens the port; the handle closes it from then on.
  void Open() {
    const sp_return result = sp_open(port_, SP_MODE_READ_WRITE);
    if (result != SP_OK) {
      const int err = LastError(result);
      throw HostError(OpenErrorCode(err), "open " + path_ + ": " + std::strerror(err));
    }
    if (sp_get_port_handle(port_, &fd_) != SP_OK) ThrowDeviceIo("open", path_, EBADF);
    PrepareDescriptor(fd_, path_);
  }

  int Fd() const override { return fd_; }

  void Configure(long speed) override {
    if (speed <= 0 || speed > std::numeric_limits<int>::max()) {
      throw HostError(code::kUnableToOpen,
                      "open " + path_ + ": speed " + std::to_string(speed) + " not supported");
    }
    ConfigPtr config = NewConfig(path_);
    sp_port_config* c = config.get();
    sp_set_config_baudrate(c, static_cast<int>(speed));
    sp_set_config_bits(c, 8);
    sp_set_config_parity(c, SP_PARITY_NONE);
    sp_set_config_stopbits(c, 1);
    sp_set_config_rts(c, SP_RTS_FLOW_CONTROL);
    sp_set_config_cts(c, SP_CTS_FLOW_CONTROL);
    sp_set_config_dsr(c, SP_DSR_IGNORE);
    sp_set_config_xon_xoff(c, SP_XONXOFF_DISABLED);
    const sp_return result = sp_set_config(port_, c);
    if (result == SP_OK) return;
    const int err = LastError(result);
    if (err == EINVAL) {
      throw HostError(code::kUnableToOpen,
                      "open " + path_ + ": speed " + std::to_string(speed) + " not supported");
    }
    ThrowDeviceIo("configure", path_, err);
  }

  std::optional<LineSignals> ReadSignals() override {
    sp_signal mask{};
    sp_return result = sp_get_signals(port_, &mask);
    ConfigPtr config = NewConfig(path_);
    if (result == SP_OK) result = sp_get_config(port_, config.get());
    if (result != SP_OK) {
      const int err = LastError(result);
      if (IsNoModemLines(err)) return std::nullopt;
      ThrowDeviceIo("read signals", path_, err);
    }
    sp_dtr dtr = SP_DTR_INVALID;
    sp_get_config_dtr(config.get(), &dtr);
    return LineSignals{(mask & SP_SIG_DCD) != 0, (mask & SP_SIG_RI) != 0, (mask & SP_SIG_CTS) != 0,
                       dtr == SP_DTR_ON};
  }

  bool SetDtr(bool on) override {
    const sp_return result = sp_set_dtr(port_, on ? SP_DTR_ON : SP_DTR_OFF);
    if (result == SP_OK) return true;
    const int err = LastError(result);
    if (IsNoModemLines(err)) return false;
    ThrowDeviceIo("set DTR", path_, err);
  }

 private:
  sp_port* port_;
  std::string path_;
  int fd_ = -1;
};

}  // namespace

std::unique_ptr<SerialHandle> OpenKnownSerialPort(const std::string& path) {
  sp_port* port = nullptr;
  if (sp_get_port_by_name(path.c_str(), &port) != SP_OK) return nullptr;
  auto handle = std::make_unique<LibSerialHandle>(port, path);
  handle->Open();
  return handle;
}

}  // namespace quorven::host
