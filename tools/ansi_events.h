// The events the local ANSI interpreter sees in a display file, as readable lines: the
// heart of the quorven-ansi-dump tool, for finding out why a picture draws as it does.
#pragma once

#include <string>
#include <string_view>

namespace quorven::tools {

// One line per event, e.g. `text "Hello"`, `cr`, `lf`, `up 2`, `goto 10,20`,
// `sgr 1;33;44`, `erase-screen`, `music-dropped`.
std::string DescribeAnsiEvents(std::string_view bytes);

}  // namespace quorven::tools
