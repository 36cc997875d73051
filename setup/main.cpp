// The setup program's entry: the local terminal as its console (code page 437, PC
// colours), the clock and the speaker; no line is ever opened.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/key_router.h"
#include "common/terminal.h"
#include "host/clock.h"
#include "host/error.h"
#include "host/screen.h"
#include "host/speaker_factory.h"
#include "host/terminal/terminal_console.h"
#include "setup/setup_flow.h"

namespace {

// QUORVEN_TIME_SCALE above 1 shortens every pause, as for the front end.
double TimeScale() {
  const char* text = std::getenv("QUORVEN_TIME_SCALE");
  if (text == nullptr) return 1.0;
  if (const auto scale = quorven::host::ParseTimeScale(text)) return *scale;
  std::fprintf(stderr,
               "quorven-setup: QUORVEN_TIME_SCALE=\"%s\" is not a factor from 1 to %g; "
               "time runs at its real pace\n",
               text, quorven::host::kMaxTimeScale);
  return 1.0;
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorven;
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("quorven-setup %s\n", QUORVEN_VERSION);
    return 0;
  }
  std::string commandTail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandTail += ' ';
    commandTail += argv[i];
  }
  // Every answer comes from the keyboard: without a terminal nothing could be asked.
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
    std::fprintf(stderr, "quorven-setup: runs on a terminal (standard input and output)\n");
    return 200;
  }
  try {
    // Asked before the terminal is taken over: a directory removed under the program
    // ends it here with the reason on a terminal left as it was.
    const std::filesystem::path home = std::filesystem::current_path();
    host::terminal::TerminalConsole console(STDIN_FILENO, STDOUT_FILENO);
    host::RealClock clock(TimeScale());
    host::ScreenBuffer screen;
    auto speaker = host::MakeSpeaker(Env("QUORVEN_SOUND"), true);
    common::KeyRouter keys(console);
    common::Terminal term(clock, screen, nullptr, keys, speaker.get(), home,
                          {.setupFlavour = true});
    std::string failure;
    const int code = setup::RunSetupProgram(term, commandTail, &failure);
    console.Finish(true, screen);
    if (!failure.empty()) std::fprintf(stderr, "quorven-setup: %s\n", failure.c_str());
    const std::string notice = speaker->TakeNotice();
    if (!notice.empty()) std::fprintf(stderr, "quorven-setup: %s\n", notice.c_str());
    return code;
  } catch (const host::HostError& e) {
    std::fprintf(stderr, "quorven-setup: %s (error %d)\n", e.what(), e.code());
    return 200;
  } catch (const std::exception& e) {
    // Anything else (the file-system library's errors, no memory): said, never an abort.
    std::fprintf(stderr, "quorven-setup: %s\n", e.what());
    return 200;
  }
}
