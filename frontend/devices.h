// The machine the front end runs on: clock, console, screen memory, line, speaker,
// child programs, the running marker, the file system and standard error. They live outside the
// node's state, like the PC's hardware, and survive a restart.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "host/child.h"
#include "host/clock.h"
#include "host/console.h"
#include "host/files/file_system.h"
#include "host/line.h"
#include "host/marker.h"
#include "host/screen.h"
#include "host/speaker.h"

namespace quorven::frontend {

struct Devices {
  host::Clock& clock;
  host::Console& console;
  host::ScreenBuffer& screen;
  host::Line& line;
  host::Speaker& speaker;
  host::ChildRunner& children;
  host::Marker& marker;
  host::FileSystem& files;            // the calls behind saved files and appended logs
  std::ostream& diagnostics;          // standard error: what cannot be shown or logged
  std::filesystem::path home;         // the installation directory
  std::filesystem::path programPath;  // the running executable
  std::string shell = "/bin/sh";      // $SHELL for the DOS shell
  std::string editor = "vi";          // the sysop's text editor ($VISUAL, else $EDITOR)
  // True once the node has been asked to stop (a service manager's SIGTERM).
  std::function<bool()> stopAsked = [] { return false; };
};

}  // namespace quorven::frontend
