// quorven-ansi-dump: prints the events the local ANSI interpreter sees in display
// files, one per line. Usage: quorven-ansi-dump FILE...
#include <cstdio>
#include <exception>

#include "common/text_file.h"
#include "tools/ansi_events.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
    return 2;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    try {
      const std::string bytes = quorven::common::ReadFileBytes(argv[i]);
      if (argc > 2) std::printf("== %s\n", argv[i]);
      std::fputs(quorven::tools::DescribeAnsiEvents(bytes).c_str(), stdout);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", argv[i], e.what());
      status = 1;
    }
  }
  return status;
}
