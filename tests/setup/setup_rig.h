// The setup program in-process on fakes: a virtual clock, a fake console typed by a key
// script, the screen array and a temporary installation directory.
//
//   SetupRig rig;
//   rig.Write("QUORVEN.CFG", "...");
//   EXPECT_EQ(rig.Run("", {{"Continue Y/n ?", "Y"}, {"Quorven now may be run..", " "}}), 0);
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/key_router.h"
#include "common/terminal.h"
#include "host/clock.h"
#include "host/fake_console.h"
#include "host/screen.h"
#include "host/speaker.h"
#include "setup/setup_flow.h"
#include "tests/sim/key_script.h"

namespace quorven::setup::testing {

inline std::filesystem::path MakeTempHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorven-setup-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

struct SetupRig {
  SetupRig() = default;
  ~SetupRig() {
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }
  SetupRig(const SetupRig&) = delete;
  SetupRig& operator=(const SetupRig&) = delete;

  // Runs the program with this command tail, answering with steps; the script must be
  // used up by the end.
  int Run(const std::string& tail, std::vector<sim::ScriptStep> steps) {
    sim::KeyScript script(clock, console, keys, screen, std::move(steps));
    const int code = RunSetupProgram(term, tail, &failure);
    scriptFinished = script.finished();
    stepsTaken = script.stepsTaken();
    return code;
  }

  void Write(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories((home / name).parent_path());
    std::ofstream(home / name, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(home / name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(home / name); }
  std::string Row(int row) const { return screen.RowText(row); }
  bool ScreenShows(const std::string& text) const {
    return screen.Text().find(text) != std::string::npos;
  }

  std::filesystem::path home = MakeTempHome();
  host::VirtualClock clock;
  host::FakeConsole console;
  host::ScreenBuffer screen;
  host::RecordingSpeaker speaker;
  common::KeyRouter keys{console};
  common::Terminal term{clock, screen, nullptr, keys, &speaker, home, {.setupFlavour = true}};
  bool scriptFinished = false;
  std::string failure;  // the reason of an error, for standard error
  size_t stepsTaken = 0;
};

// Lines joined with CR LF after each, as the program writes its files.
inline std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

}  // namespace quorven::setup::testing
