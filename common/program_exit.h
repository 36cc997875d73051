// Ends the program with an exit code from anywhere in its flow: thrown, and caught by
// the program's entry, so every end unwinds cleanly and tests can run the program
// in-process.
#pragma once

#include <string>

namespace quorven::common {

struct ProgramExit {
  int code;
  // The sysop's own exit: the terminal is given back as it was at start, instead of
  // leaving the last screen readable.
  bool sysopExit = false;
  // What the stop screen told the sysop, in one line, for standard error (empty when
  // the end is not a stop the sysop must know of).
  std::string notice = {};
  // The numeric error the notice shows, whose message goes beside it; 0 for none.
  int errorNumber = 0;
  // The last screen is the program's answer (the usage screen): without a terminal to
  // show it, its text goes to standard output.
  bool screenIsAnswer = false;
};

}  // namespace quorven::common
