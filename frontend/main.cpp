// The front end's entry: builds the host's stand-ins for the PC (console, clock, line,
// speaker, child programs, running marker) and runs the node until it ends.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "frontend/devices.h"
#include "frontend/errors/error_handler.h"
#include "frontend/events/editor_child.h"
#include "frontend/node.h"
#include "frontend/startup/startup.h"
#include "frontend/texts.h"
#include "host/attach/attach_client.h"
#include "host/attach/console_server.h"
#include "host/child_runner.h"
#include "host/clock.h"
#include "host/error.h"
#include "host/files/file_system.h"
#include "host/held_output.h"
#include "host/line/line_device_cache.h"
#include "host/line/serial_driver.h"
#include "host/line/serial_port.h"
#include "host/line/virtual_modem.h"
#include "host/marker.h"
#include "host/screen.h"
#include "host/signals.h"
#include "host/speaker_factory.h"
#include "host/terminal/console_after_loss.h"
#include "host/terminal/headless_console.h"
#include "host/terminal/last_screen.h"
#include "host/terminal/open_console.h"

namespace {

std::optional<std::string> Env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The factor of QUORVEN_TIME_SCALE; a value that is not one is said and time runs real.
double TimeScale(const std::string& node) {
  const auto text = Env("QUORVEN_TIME_SCALE");
  if (!text) return 1.0;
  if (const auto scale = quorven::host::ParseTimeScale(*text)) return *scale;
  std::fprintf(stderr,
               "quorven: node %s: QUORVEN_TIME_SCALE=\"%s\" is not a factor from 1 to %g; "
               "time runs at its real pace\n",
               node.c_str(), text->c_str(), quorven::host::kMaxTimeScale);
  return 1.0;
}

// Where an SSH front door keeps its host key (QUORVEN_SSH_KEY_DIR, else the
// installation's DATA directory) and finds its password (QUORVEN_SSH_PASSWORD_FILE).
quorven::host::SshSettings SshDoorSettings(const std::filesystem::path& home) {
  return {Env("QUORVEN_SSH_KEY_DIR").value_or((home / "DATA").string()),
          Env("QUORVEN_SSH_PASSWORD_FILE").value_or("")};
}

std::filesystem::path ProgramPath(const char* argv0) {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::absolute(argv0) : path;
}

// The closing lines of the sysop's exit, printed once the terminal is restored.
void PrintClosingLines(bool colour) {
  using quorven::frontend::texts::kProductTitle;
  if (colour) {
    std::printf("\x1b[1;34m%s\x1b[0m\n\x1b[1;32mERRORLEVEL=255\x1b[0m\n", kProductTitle);
  } else {
    std::printf("%s\nERRORLEVEL=255\n", kProductTitle);
  }
}

std::string NodeOf(std::string_view commandLine) {
  using quorven::frontend::Startup;
  return Startup::NodeNumberFor(Startup::NormaliseCommandLine(std::string(commandLine)));
}

// Where node's console is served for the installation in home.
std::filesystem::path ConsoleSocket(const std::filesystem::path& home, std::string_view node) {
  return quorven::host::NodeRuntimeFile(quorven::host::DefaultRuntimeDir(), home, node, ".console");
}

// A node without a terminal serves its console to the sysop who attaches; when it cannot,
// it runs headless as before and says why.
std::unique_ptr<quorven::host::Console> ServeConsole(
    std::unique_ptr<quorven::host::Console> console, const std::filesystem::path& socket,
    quorven::host::Clock& realTime, const quorven::host::attach::ConsoleServer::Report& report) {
  using namespace quorven::host;
  if (dynamic_cast<terminal::HeadlessConsole*>(console.get()) == nullptr) return console;
  try {
    return std::make_unique<attach::ConsoleServer>(
        socket, geteuid(), [&realTime] { return realTime.NowMs(); }, report);
  } catch (const HostError& e) {
    report(std::string(e.what()) + "; a sysop cannot attach to this run's console");
    return console;
  }
}

// quorven attach [NODE] [DIRECTORY]: the sysop's terminal on a running node's console.
int RunAttachCommand(int argc, char** argv) {
  using namespace quorven::host;
  std::string node;
  std::filesystem::path home = std::filesystem::current_path();
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!arg.empty() && arg.find_first_not_of("0123456789") == std::string_view::npos) {
      node = arg;
    } else {
      home = arg;
    }
  }
  node = NodeOf(node);
  std::error_code ec;
  const auto canonical = std::filesystem::canonical(home, ec);
  if (ec) {
    std::fprintf(stderr, "quorven attach: %s: %s\n", home.c_str(), ec.message().c_str());
    return 2;
  }
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
    std::fprintf(stderr, "quorven attach: needs a terminal\n");
    return 2;
  }
  // The node's runtime directory as this user's own, else as the service unit gives it.
  std::filesystem::path socket = ConsoleSocket(canonical, node);
  const std::filesystem::path service =
      NodeRuntimeFile(std::filesystem::path("/run/quorven") / ("node" + node) / "quorven",
                      canonical, node, ".console");
  if (!std::filesystem::exists(socket, ec) && std::filesystem::exists(service, ec))
    socket = service;
  std::ostringstream told;
  const attach::AttachEnd end = attach::RunAttach(socket, node, STDIN_FILENO, STDOUT_FILENO, told);
  std::fprintf(end == attach::AttachEnd::kDetached ? stdout : stderr, "%s%s",
               end == attach::AttachEnd::kDetached ? "" : "quorven attach: ", told.str().c_str());
  if (end == attach::AttachEnd::kDetached) return 0;
  return end == attach::AttachEnd::kClosed ? 1 : 2;
}

// The built-in modem's own times (rings, guard time, handshake) follow the clock; its
// caller gate reads the rules QUORVEN_GATE names, and a hunt group meets in
// QUORVEN_HUNT_DIR (by default beside the running markers).
quorven::host::VirtualModemOptions ModemDefaults(double scale) {
  quorven::host::VirtualModemOptions options = quorven::host::ScaleModemTimes({}, scale);
  options.gate = true;
  options.gateFile = Env("QUORVEN_GATE").value_or("");
  options.huntRoot =
      Env("QUORVEN_HUNT_DIR").value_or((quorven::host::DefaultRuntimeDir() / "hunt").string());
  return options;
}

}  // namespace

// The newest part of what the node reports during a run on a terminal console.
constexpr std::size_t kHeldDiagnosticsBytes = 64 * 1024;

int main(int argc, char** argv) {
  using namespace quorven;
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("quorven %s\n", QUORVEN_VERSION);
    return 0;
  }
  if (argc >= 2 && std::string_view(argv[1]) == "attach") return RunAttachCommand(argc, argv);
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  const bool headless = Env("QUORVEN_CONSOLE").value_or("") == "headless";
  const std::string node = NodeOf(commandLine);
  std::vector<std::string> notices;
  int code = 1;
  // What the node reports while a terminal console draws waits for the screen's end.
  host::HeldOutput held(kHeldDiagnosticsBytes);
  std::ostream heldStream(&held);
  auto printHeld = [&held] {
    const std::string text = held.Take();
    if (!text.empty()) std::fputs(text.c_str(), stderr);
  };
  try {
    const std::filesystem::path home = std::filesystem::current_path();
    const double scale = TimeScale(node);
    host::RealClock clock(scale);
    host::WatchSignals();
    // What the console server refuses or drops is told as the node tells everything else.
    frontend::Devices* told = nullptr;
    const auto report = [&told, &node](const std::string& text) {
      if (told != nullptr) {
        frontend::Tell(*told, node, text);
      } else {
        std::fprintf(stderr, "quorven: node %s: %s\n", node.c_str(), text.c_str());
      }
    };
    host::RealClock realTime;
    const std::filesystem::path socket = ConsoleSocket(home, node);
    auto console = ServeConsole(host::terminal::OpenConsole(headless), socket, realTime, report);
    if (console->DrawsOnATerminal()) {
      // When the terminal goes, what the node reports is no longer held for it, and the
      // node serves its console as one started without a terminal does.
      console = std::make_unique<host::terminal::ConsoleAfterLoss>(
          std::move(console), [&held, &socket, &realTime, &report] {
            held.Release(stderr);
            return ServeConsole(std::make_unique<host::terminal::HeadlessConsole>(), socket,
                                realTime, report);
          });
    }
    if (console->Headless()) host::StopOnHangUp();
    host::LineDeviceCache lineDevices(host::OpenSerialPort, ModemDefaults(scale),
                                      SshDoorSettings(home));
    host::SerialDriver line(Env, static_cast<int>(common::NumericValue(node)), lineDevices);
    auto speaker =
        host::MakeSpeaker(Env("QUORVEN_SOUND").value_or(""), !headless && isatty(1) != 0);
    host::RealChildRunner children(host::StopAsked);
    host::FileMarker marker(host::DefaultRuntimeDir(), home, node);
    host::ScreenBuffer screen;
    host::SystemFileSystem files;
    frontend::Devices devices{clock,
                              *console,
                              screen,
                              line,
                              *speaker,
                              children,
                              marker,
                              files,
                              console->DrawsOnATerminal() ? heldStream : std::cerr,
                              home,
                              ProgramPath(argv[0])};
    told = &devices;
    devices.shell = Env("SHELL").value_or("/bin/sh");
    devices.editor = frontend::SysopEditor(Env("VISUAL"), Env("EDITOR"));
    devices.stopAsked = host::StopAsked;
    const common::ProgramExit end = frontend::RunFrontEnd(devices, commandLine);
    code = end.code;
    console->Finish(!end.sysopExit, screen);
    if (end.screenIsAnswer && console->Headless()) {
      std::fputs(host::terminal::PlainScreenText(screen).c_str(), stdout);
    }
    printHeld();
    if (end.sysopExit) PrintClosingLines(isatty(1) != 0);
    const std::string notice = speaker->TakeNotice();
    if (!notice.empty()) notices.push_back(notice);
  } catch (const host::HostError& e) {
    printHeld();
    // The machine could not be set up (no terminal, no descriptors left): nothing has
    // run yet, so this is an error before the day's counts, with its own exit code.
    std::fprintf(stderr, "quorven: node %s: %s (error %d); exit code %d\n", node.c_str(), e.what(),
                 e.code(), frontend::kErrorEndCode);
    return frontend::kErrorEndCode;
  } catch (const std::exception& e) {
    printHeld();
    std::fprintf(stderr, "quorven: node %s: %s; exit code %d\n", node.c_str(), e.what(),
                 frontend::kErrorEndCode);
    return frontend::kErrorEndCode;
  }
  for (const auto& n : notices) std::fprintf(stderr, "quorven: %s\n", n.c_str());
  return code;
}
