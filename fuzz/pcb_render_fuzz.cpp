// Fuzzes the .PCB renderer end to end: the input is written as a display file and
// rendered for an offline, a plain or an ANSI caller (chosen by the first byte). The
// cursor must stay on the screen, and no "@" and no Ctrl-E may ever reach the caller.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/display/display_file.h"
#include "common/key_router.h"
#include "common/terminal.h"
#include "host/clock.h"
#include "host/fake_console.h"
#include "host/fake_line.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

const std::filesystem::path& Home() {
  static const std::filesystem::path home = [] {
    std::string templ = (std::filesystem::temp_directory_path() / "quorven-fuzz-XXXXXX").string();
    Require(mkdtemp(templ.data()) != nullptr);
    std::filesystem::create_directories(std::filesystem::path(templ) / "ANSI");
    return std::filesystem::path(templ);
  }();
  return home;
}

void RemoveHome() {
  std::error_code ec;
  std::filesystem::remove_all(Home(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const bool cleanup = std::atexit(RemoveHome) == 0;
  (void)cleanup;
  const int callerKind = data[0] % 3;  // 0 offline, 1 plain, 2 ANSI
  {
    std::ofstream out(Home() / "ANSI" / "F.PCB", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  quorven::host::VirtualClock clock;
  quorven::host::ScreenBuffer screen;
  quorven::host::FakeLine line;
  quorven::host::FakeConsole console;
  quorven::common::KeyRouter keys(console);
  quorven::common::Terminal terminal(clock, screen, &line, keys, nullptr, Home());
  line.Open("COM1:2400,N,8,1");
  line.SetClearToSend(true);
  line.SetCarrier(callerKind != 0);
  terminal.ansiCaller = callerKind == 2;

  quorven::common::SendDisplayFile(terminal, "ANSI\\F.PCB");

  Require(screen.cursorRow() >= 1 && screen.cursorRow() <= quorven::host::ScreenBuffer::kRows);
  Require(screen.cursorCol() >= 1 && screen.cursorCol() <= quorven::host::ScreenBuffer::kCols);
  Require(line.sent.find('@') == std::string::npos);
  Require(line.sent.find('\x05') == std::string::npos);
  if (callerKind == 0) Require(line.sent.empty());
  return 0;
}
