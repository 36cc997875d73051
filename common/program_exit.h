// Ends the program with an exit code from anywhere in its flow: thrown, and caught by
// the program's entry, so every end unwinds cleanly and tests can run the program
// in-process.
#pragma once

namespace quorven::common {

struct ProgramExit {
  int code;
};

}  // namespace quorven::common
