// Ends the program with an exit code from anywhere in its flow: thrown, and caught by
// the program's entry, so every end unwinds cleanly and tests can run the program
// in-process.
#pragma once

namespace quorven::common {

struct ProgramExit {
  int code;
  // The sysop's own exit: the terminal is given back as it was at start, instead of
  // leaving the last screen readable.
  bool sysopExit = false;
};

}  // namespace quorven::common
