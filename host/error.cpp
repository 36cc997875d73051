/*
 * Turns the errno of a failed operation into a program code and throws it with a readable message;
 * an errno without its own case becomes the device I/O error.
 */
#include "host/error.h"

#include <cerrno>
#include <cstring>

namespace quorven::host {

int ErrnoToCode(int err) {
  switch (err) {
    case ENOENT:
      return code::kFileNotFound;
    case ENOTDIR:
      return code::kPathNotFound;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // the file size limit: to the program, the disk is full
      return code::kDiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
      return code::kPermissionDenied;
    case EMFILE:
    case ENFILE:
      return code::kTooManyFiles;
    case EISDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return code::kPathFileAccess;
    case ENODEV:
    case ENXIO:
    case EBUSY:
      return code::kDeviceUnavailable;
    default:
      return code::kDeviceIo;
  }
}

// The error comes in as an argument because building the strings may change errno.
void ThrowErrno(int err, const std::string& operation, const std::string& path) {
  throw HostError(ErrnoToCode(err), operation + " " + path + ": " + std::strerror(err));
}

}  // namespace quorven::host
