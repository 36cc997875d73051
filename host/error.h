// Host failures, raised as errors that carry the program's numeric error codes
// (the codes of the DOS-era run time the front end's messages are keyed on).
#pragma once

#include <stdexcept>
#include <string>

namespace quorven::host {

namespace code {
inline constexpr int kOverflow = 6;
inline constexpr int kDeviceTimeout = 24;
inline constexpr int kDeviceFault = 25;
inline constexpr int kFileNotFound = 53;
inline constexpr int kBadFileMode = 54;
inline constexpr int kDeviceIo = 57;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEnd = 62;
inline constexpr int kUnableToOpen = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kPathFileAccess = 75;
inline constexpr int kPathNotFound = 76;
}  // namespace code

class HostError : public std::runtime_error {
 public:
  HostError(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// Maps an errno value from a file operation to the program's error code.
int ErrnoToCode(int err);

// Throws HostError for errno with a message naming the operation and the path.
[[noreturn]] void ThrowErrno(int err, const std::string& operation, const std::string& path);

}  // namespace quorven::host
