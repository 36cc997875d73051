// The machine the front end runs on: clock, console, screen memory, line, speaker,
// child programs and the running marker. They live outside the node's state, like the
// PC's hardware, and survive a restart.
#pragma once

#include <filesystem>
#include <string>

#include "host/child.h"
#include "host/clock.h"
#include "host/console.h"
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
  std::filesystem::path home;         // the installation directory
  std::filesystem::path programPath;  // the running executable
  std::string shell = "/bin/sh";      // $SHELL for the DOS shell
  std::string editor = "vi";          // the sysop's text editor ($VISUAL, else $EDITOR)
};

}  // namespace quorven::frontend
