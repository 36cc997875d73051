#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "common/ansi/ansi_screen.h"
#include "common/display/display_file.h"
#include "display_rig.h"
#include "vterm_screen.h"

namespace quorven::common {
namespace {

using testing::DisplayRig;
using testing::FromLocal;
using testing::PcCell;
using testing::VtermScreen;

const std::filesystem::path kSource(QUORVEN_SOURCE_DIR);

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Describe(const PcCell& c) {
  std::ostringstream out;
  out << "U+" << std::hex << static_cast<unsigned>(c.ch) << std::dec << " fg " << c.fg << " bg "
      << c.bg << (c.blink ? " blink" : "");
  return out.str();
}

// Counts the cells that differ and reports the first few.
int CompareScreens(const host::ScreenBuffer& local, const VtermScreen& vt,
                   const std::string& what) {
  int differences = 0;
  for (int row = 1; row <= host::ScreenBuffer::kRows; ++row) {
    for (int col = 1; col <= host::ScreenBuffer::kCols; ++col) {
      const PcCell ours = FromLocal(local.At(row, col));
      const PcCell theirs = vt.At(row, col);
      if (ours == theirs) continue;
      if (++differences <= 5) {
        ADD_FAILURE() << what << " at " << row << "," << col << ": local " << Describe(ours)
                      << ", libvterm " << Describe(theirs);
      }
    }
  }
  return differences;
}

// Files of cursor moves, colours and text. Save and restore stay out: libvterm reads
// CSI s as a margin setting, so they are checked by the local screen tests only.
TEST(VtermCompare, DisplayFilesDrawTheSameAsOnAnIndependentTerminal) {
  const std::filesystem::path files[] = {
      kSource / "tests/display/fixtures/CHART.ANS",
      kSource / "tests/display/fixtures/MOVES.ANS",
      kSource / "examples/demo/ANSI/MENU.ANS",
      kSource / "examples/demo/ANSI/GOODBYE.ANS",
  };
  for (const auto& file : files) {
    DisplayRig rig(DisplayRig::Caller::kAnsi);
    const std::string bytes = ReadBytes(file);
    ASSERT_FALSE(bytes.empty()) << file;
    rig.WriteFile("ANSI/T.ANS", bytes);
    SendDisplayFile(rig.terminal(), "ANSI\\T.ANS");

    // The caller's terminal gets exactly what went out on the line.
    VtermScreen vt;
    vt.Feed(rig.line().sent);
    EXPECT_EQ(CompareScreens(rig.screen(), vt, file.filename().string()), 0);
    EXPECT_EQ(rig.screen().cursorRow(), vt.cursorRow()) << file;
    EXPECT_EQ(rig.screen().cursorCol(), vt.cursorCol()) << file;
  }
}

struct Both {
  explicit Both(std::string_view bytes) : local(buffer), interpreter(local) {
    interpreter.Reset();
    interpreter.Feed(bytes);
    vt.Feed(bytes);
  }
  host::ScreenBuffer buffer;
  LocalScreen local;
  LocalAnsiInterpreter interpreter;
  VtermScreen vt;
};

// The old DOS driver homes nothing on a screen erase but leaves the cursor on row 2;
// a standard terminal keeps the cursor where it was.
TEST(VtermCompare, PurposefulDifferenceScreenEraseLeavesTheCursorOnRow2) {
  Both both("Some text\x1b[5;7H\x1b[2J");
  EXPECT_EQ(CompareScreens(both.buffer, both.vt, "erase"), 0);
  EXPECT_EQ(both.buffer.cursorRow(), 2);
  EXPECT_EQ(both.buffer.cursorCol(), 1);
  EXPECT_EQ(both.vt.cursorRow(), 5);
  EXPECT_EQ(both.vt.cursorCol(), 7);
}

// The line erase blanks up to column 79 only; a standard terminal blanks column 80 too.
TEST(VtermCompare, PurposefulDifferenceLineEraseStopsAtColumn79) {
  Both both(std::string(80, 'x') + "\x1b[1;5H\x1b[K");
  for (int col = 1; col <= 79; ++col) {
    EXPECT_EQ(FromLocal(both.buffer.At(1, col)), both.vt.At(1, col)) << "column " << col;
  }
  EXPECT_EQ(both.buffer.At(1, 80).ch, 'x');
  EXPECT_EQ(both.vt.At(1, 80).ch, U' ');
}

// "ESC [M" starts music locally, dropped up to SO; a standard terminal reads it as
// delete-line and shows the notes as text.
TEST(VtermCompare, PurposefulDifferenceMusicIsDroppedLocally) {
  Both both("\x1b[MFT120O3C8D8E8\x0e");
  EXPECT_EQ(both.buffer.RowText(1), "");
  EXPECT_EQ(both.buffer.cursorCol(), 1);
  EXPECT_EQ(both.vt.At(1, 1).ch, U'F');
  EXPECT_EQ(both.vt.At(1, 2).ch, U'T');
}

}  // namespace
}  // namespace quorven::common
