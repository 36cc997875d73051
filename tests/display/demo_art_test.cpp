/*
 * Checks the demo art shipped in the source tree, both as raw bytes and as drawn on a local
 * screen. Each file is read from the examples directory, copied into a DisplayRig's temporary home
 * and shown with ShowDisplayFile. The rig has no caller by default, so only the screen matters
 * here.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "common/display/display_file.h"
#include "display_rig.h"

namespace quorven::common {
namespace {

const std::filesystem::path kDemoAnsi =
    std::filesystem::path(QUORVEN_SOURCE_DIR) / "examples/demo/ANSI";

// Binary mode keeps CR and LF as stored. A file that can't be opened gives an empty string, which
// the caller has to check for.
std::string ReadDemo(const std::string& name) {
  std::ifstream in(kDemoAnsi / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const char* const kDemoFiles[] = {"MENU.ANS",    "GOODBYE.ANS", "TIMEOUT.PCB",
                                  "OFFLINE.PCB", "BBSDOWN.ASC", "NOCHAT.ASC"};

TEST(DemoArt, FilesAreCrLfTextThatFitsTheScreen) {
  for (const char* name : kDemoFiles) {
    const std::string bytes = ReadDemo(name);
    ASSERT_FALSE(bytes.empty()) << name;
    // This also guarantees that a CR has a byte after it, which the loop below reads.
    ASSERT_TRUE(bytes.ends_with("\r\n")) << name;
    int lines = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\r') {
        EXPECT_EQ(bytes[i + 1], '\n') << name << " at byte " << i;
        ++lines;
      } else if (bytes[i] == '\n') {
        EXPECT_EQ(bytes[i - 1], '\r') << name << " bare LF at byte " << i;
      }
    }
    // Lines are counted by their CRs; 23 of them leave two of the 25 rows free.
    EXPECT_LE(lines, 23) << name << " must leave room for the prompt";

    // Shown locally it draws nothing in column 80, so no line wraps.
    testing::DisplayRig rig;
    rig.WriteFile(std::string("ANSI/") + name, bytes);
    ShowDisplayFile(rig.terminal(), std::string("ANSI\\") + name);
    for (int row = 1; row <= 25; ++row) {
      EXPECT_EQ(rig.screen().At(row, 80).ch, ' ') << name << " row " << row;
    }
    // A notice for a missing file could also leave column 80 blank, so this shows that the art
    // itself was drawn.
    EXPECT_EQ(rig.screen().Text().find("Does not exist"), std::string::npos) << name;
  }
}

TEST(DemoArt, TheMenuOffersEveryChoice) {
  testing::DisplayRig rig;
  rig.WriteFile("ANSI/MENU.ANS", ReadDemo("MENU.ANS"));
  ShowDisplayFile(rig.terminal(), "ANSI\\MENU.ANS");
  const std::string text = rig.screen().Text();
  for (const char* choice :
       {"1)  Main Board", "2)  Second Board", "C)  Chat", "D)  Door", "H)  Hang up"}) {
    EXPECT_NE(text.find(choice), std::string::npos) << choice;
  }
  // Colour and block characters: the title bar is bright blue blocks.
  EXPECT_EQ(rig.screen().At(3, 8).ch, 0xDB);
  // Bright blue is 1 + 8 = 9. The cell is a fixed position, so moving the title bar in the art
  // means changing it here.
  EXPECT_EQ(rig.screen().At(3, 8).attr, host::MakeAttr(9, 0));
}

}  // namespace
}  // namespace quorven::common
