/*
 * Checks how DisplayFileReader cuts a file into pieces of limited length and marks the piece that
 * finishes a line. ReadAll turns the whole run into one string for the table of cases. The other
 * tests cover looking ahead within the current line and refusing a directory.
 */
#include "common/display/display_file_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display_rig.h"

namespace quorven::common {
namespace {

// Pieces as text: each piece in brackets, "|" after a piece that finishes its line.
std::string ReadAll(const std::filesystem::path& path, size_t maxPiece) {
  DisplayFileReader reader(path, maxPiece);
  std::string out;
  std::string piece;
  bool ends = false;
  while (reader.Next(piece, ends)) out += "[" + piece + "]" + (ends ? "|" : "");
  return out;
}

// A piece that fills up just before a line end still carries the end mark: with a limit of 3,
// abcdef gives abc and def, not a further empty piece. Text left at the end of the file counts as
// a finished line, while an empty file gives no piece at all. CR LF is one end, but LF CR is two,
// with an empty line between them.
TEST(DisplayFileReader, LineEndsAndPieces) {
  struct Case {
    const char* name;
    std::string bytes;
    size_t maxPiece;
    std::string pieces;
  } cases[] = {
      {"cr lf", "ab\r\ncd\r\n", 100, "[ab]|[cd]|"},
      {"bare cr", "ab\rcd\r", 100, "[ab]|[cd]|"},
      {"bare lf", "ab\ncd\n", 100, "[ab]|[cd]|"},
      {"lf cr is two ends", "ab\n\rcd", 100, "[ab]|[]|[cd]|"},
      {"empty lines", "\r\n\r\nx", 100, "[]|[]|[x]|"},
      {"no line end", "abc", 100, "[abc]|"},
      {"empty file", "", 100, ""},
      {"nul bytes", std::string("a\0b\r\n", 5), 100, std::string("[a\0b]|", 6)},
      {"long line in pieces", "abcdefg\r\nh", 3, "[abc][def][g]|[h]|"},
      {"piece ends at the line end", "abcdef\r\nxy", 3, "[abc][def]|[xy]|"},
      {"piece ends at the file end", "abcdef", 3, "[abc][def]|"},
      {"ctrl-z ends the text (an art file's SAUCE record after it)", "ART\r\n\x1aSAUCE00Title", 100,
       "[ART]|"},
      {"ctrl-z inside a line", "ab\x1a\r\ncd", 100, "[ab]|"},
  };
  for (const auto& c : cases) {
    testing::DisplayRig rig;
    rig.WriteFile("F.TXT", c.bytes);
    EXPECT_EQ(ReadAll(rig.home() / "F.TXT", c.maxPiece), c.pieces) << c.name;
  }
}

TEST(DisplayFileReader, LooksAheadInTheLineWithoutMoving) {
  testing::DisplayRig rig;
  rig.WriteFile("F.TXT", "abcdeCLS\r\nnext CLS\r\n");
  // With a limit of 4 the first piece is abcd, and eCLS is still unread when the search is made.
  // The next call must return exactly that, which proves that the search did not move the reader.
  DisplayFileReader reader(rig.home() / "F.TXT", 4);
  std::string piece;
  bool ends = false;
  ASSERT_TRUE(reader.Next(piece, ends));
  EXPECT_EQ(piece, "abcd");
  EXPECT_TRUE(reader.RestOfLineContains(piece, "CLS"));
  EXPECT_FALSE(reader.RestOfLineContains(piece, "next"));  // the next line does not count
  ASSERT_TRUE(reader.Next(piece, ends));
  EXPECT_EQ(piece, "eCLS");
  EXPECT_TRUE(ends);

  // A needle split between the piece read and the rest of the line.
  rig.WriteFile("G.TXT", "xxCLyy\r\n");
  DisplayFileReader split(rig.home() / "G.TXT", 3);
  ASSERT_TRUE(split.Next(piece, ends));
  EXPECT_EQ(piece, "xxC");
  // Piece and rest join to xxCLyy, which holds no CLS. In the next file the C ends the piece and
  // LS begins the rest, so only a search across the join finds it.
  EXPECT_FALSE(split.RestOfLineContains(piece, "CLS"));
  rig.WriteFile("H.TXT", "xxCLSy\r\n");
  DisplayFileReader across(rig.home() / "H.TXT", 3);
  ASSERT_TRUE(across.Next(piece, ends));
  EXPECT_TRUE(across.RestOfLineContains(piece, "CLS"));
}

TEST(DisplayFileReader, ADirectoryIsNotOpened) {
  testing::DisplayRig rig;
  std::filesystem::create_directories(rig.home() / "ANSI");
  // On Linux a directory can be opened for reading like a file, so the reader has to reject it
  // explicitly.
  DisplayFileReader reader(rig.home() / "ANSI");
  EXPECT_FALSE(reader.IsOpen());
  std::string piece;
  bool ends = false;
  EXPECT_FALSE(reader.Next(piece, ends));
}

}  // namespace
}  // namespace quorven::common
