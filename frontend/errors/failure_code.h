// The program's error code for any failure that reaches the program-wide handler: the
// host's own errors carry theirs; the C++ library's failures are mapped to the code
// whose message names them.
#pragma once

#include <exception>

namespace quorven::frontend {

int FailureCode(const std::exception& failure);

}  // namespace quorven::frontend
