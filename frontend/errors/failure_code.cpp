#include "frontend/errors/failure_code.h"

#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

#include "host/error.h"

namespace quorven::frontend {

namespace {

constexpr int kUnknown = 1;          // "MODEM OR UNKNOWN ERROR!"
constexpr int kIllegalFunction = 5;  // "Illegal Function CALL"
constexpr int kOutOfMemory = 7;      // "Out of Memory!"
constexpr int kSubscript = 9;        // "Subscript larger than Array!"
constexpr int kDivisionByZero = 11;  // "Division by Zero!"
constexpr int kStringTooLong = 15;   // "String too long!"

int SystemErrorCode(const std::error_code& ec) {
  if (ec.category() == std::generic_category() || ec.category() == std::system_category())
    return host::ErrnoToCode(ec.value());
  return host::code::kDeviceIo;
}

}  // namespace

int FailureCode(const std::exception& failure) {
  // Most specific first: filesystem_error is a system_error, length_error and
  // out_of_range are logic errors.
  if (const auto* e = dynamic_cast<const host::HostError*>(&failure)) return e->code();
  if (const auto* e = dynamic_cast<const std::system_error*>(&failure))
    return SystemErrorCode(e->code());
  if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) return kOutOfMemory;
  if (dynamic_cast<const std::length_error*>(&failure) != nullptr) return kStringTooLong;
  if (dynamic_cast<const std::out_of_range*>(&failure) != nullptr) return kSubscript;
  if (dynamic_cast<const std::overflow_error*>(&failure) != nullptr) return host::code::kOverflow;
  if (dynamic_cast<const std::range_error*>(&failure) != nullptr) return host::code::kOverflow;
  if (dynamic_cast<const std::domain_error*>(&failure) != nullptr) return kDivisionByZero;
  if (dynamic_cast<const std::invalid_argument*>(&failure) != nullptr) return kIllegalFunction;
  return kUnknown;
}

}  // namespace quorven::frontend
