// A terminal on fakes for the display tests: a virtual clock, a fake line with its
// port open, a fake console and a temporary home directory with an ANSI folder.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/key_router.h"
#include "common/terminal.h"
#include "host/clock.h"
#include "host/fake_console.h"
#include "host/fake_line.h"
#include "host/screen.h"

namespace quorven::testing {

class DisplayRig {
 public:
  enum class Caller { kOffline, kPlain, kAnsi };

  explicit DisplayRig(Caller caller = Caller::kOffline)
      : home_(MakeHome()),
        keys_(console_),
        terminal_(clock_, screen_, &line_, keys_, nullptr, home_) {
    line_.Open("COM1:2400,N,8,1");
    line_.SetClearToSend(true);
    line_.SetCarrier(caller != Caller::kOffline);
    terminal_.ansiCaller = caller == Caller::kAnsi;
  }
  ~DisplayRig() {
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }

  // Writes bytes to a file under the home directory ("ANSI/MENU.ANS").
  void WriteFile(std::string_view relative, std::string_view bytes) {
    const auto path = home_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  host::VirtualClock& clock() { return clock_; }
  host::ScreenBuffer& screen() { return screen_; }
  host::FakeLine& line() { return line_; }
  common::Terminal& terminal() { return terminal_; }
  const std::filesystem::path& home() const { return home_; }

 private:
  static std::filesystem::path MakeHome() {
    std::string templ =
        (std::filesystem::temp_directory_path() / "quorven-display-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("no temporary home");
    return templ;
  }

  std::filesystem::path home_;
  host::VirtualClock clock_;
  host::ScreenBuffer screen_;
  host::FakeLine line_;
  host::FakeConsole console_;
  common::KeyRouter keys_;
  common::Terminal terminal_;
};

}  // namespace quorven::testing
