// A temporary installation for end-to-end runs of the real quorven binary: a copy of
// the demo (or an empty directory), a private runtime directory for the running
// marker, and the environment that keeps the run on loopback and silent.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/support/pty_screen.h"
#include "host/marker.h"

namespace quorven::e2e {

class Installation {
 public:
  explicit Installation(bool withDemo = true) {
    char pattern[] = "/tmp/quorven-e2e-XXXXXX";
    root_ = mkdtemp(pattern);
    home_ = root_ / "bbs";
    runtime_ = root_ / "run";
    std::filesystem::create_directory(home_);
    std::filesystem::create_directory(runtime_, root_);
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
    if (withDemo) {
      std::filesystem::copy(QUORVEN_SOURCE_DIR "/examples/demo", home_,
                            std::filesystem::copy_options::recursive);
    }
  }
  ~Installation() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const std::filesystem::path& home() const { return home_; }

  LaunchOptions Launch(std::vector<std::string> args = {}) const {
    LaunchOptions o;
    o.argv = {QUORVEN_BINARY};
    for (auto& a : args) o.argv.push_back(std::move(a));
    o.workingDirectory = home_.string();
    o.env = {{"XDG_RUNTIME_DIR", runtime_.string()},
             {"QUORVEN_SOUND", "off"},
             {"ASAN_OPTIONS", "detect_leaks=0"},
             {"QUORVEN_COM1", "modem:127.0.0.1:" + std::to_string(FreePort())}};
    return o;
  }

  // The running marker of node 1 of this installation, as the program keeps it.
  host::FileMarker Marker(const std::string& node = "1") const {
    return host::FileMarker(runtime_ / "quorven", std::filesystem::canonical(home_), node);
  }

  // A loopback port nobody listens on right now.
  static int FreePort();

 private:
  std::filesystem::path root_;
  std::filesystem::path home_;
  std::filesystem::path runtime_;
};

// A file's bytes as they are on disk (empty when it cannot be read).
inline std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The loopback port of the built-in modem that Launch gave COM1.
inline std::string ModemPortOf(const LaunchOptions& o) {
  for (const auto& [k, v] : o.env) {
    if (k == "QUORVEN_COM1") return v.substr(v.rfind(':') + 1);
  }
  return "";
}

// A real telnet client calling that port, answering the cursor query as a terminal does.
inline LaunchOptions TelnetCall(const std::string& port) {
  LaunchOptions o;
  o.argv = {"telnet", "127.0.0.1", port};
  o.answerQueries = true;
  return o;
}

}  // namespace quorven::e2e
