// The ANSI event dump shows each command the interpreter sees.
#include "tools/ansi_events.h"

#include <gtest/gtest.h>

namespace quorven::tools {
namespace {

TEST(AnsiEvents, DescribesEachCommand) {
  EXPECT_EQ(DescribeAnsiEvents("\x1b[2J\x1b[10;20HHi\x1b[1;33;44m\x1b[3A\r\n\x1b[s\x1b[u\x1b[K"),
            "erase-screen\ngoto 10,20\ntext \"Hi\"\nsgr 1;33;44\nup "
            "3\ncr\nlf\nsave\nrestore\nerase-line\n");
  EXPECT_EQ(DescribeAnsiEvents("\x1b[MFT120C\x0e"
                               "a\xDB"),
            "music-dropped\ntext \"a\\xDB\"\n");
}

}  // namespace
}  // namespace quorven::tools
