// The chat log file on its own: appending and erasing through its two descriptors,
// two nodes recording into the same log, and the refusal of a link.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "frontend/chat/chat_log.h"
#include "host/error.h"

namespace quorven::frontend {
namespace {

class ChatLogFile : public testing::Test {
 protected:
  void SetUp() override {
    std::string templ =
        (std::filesystem::temp_directory_path() / "quorven-chatlog-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's in place, so templ must be writable and is
    // copied to dir_ only afterwards.
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    path_ = dir_ / "CHAT.LOG";
  }
  void TearDown() override {
    // With an error code, a failed clean-up does not throw out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Reads through a stream of its own while the logs are still open, so it sees only what has
  // reached the file; binary mode keeps CR LF as written.
  std::string Bytes() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  std::filesystem::path dir_;
  std::filesystem::path path_;
};

TEST_F(ChatLogFile, ErasedCharacterIsReplacedByTheNextOneWritten) {
  ChatLog log;
  log.Open(path_);
  log.Write("head\r\n");
  log.MarkTextStart();
  log.Write("abc");
  // Erasing puts a blank over the "c" and keeps the file's length; the next write starts on that
  // blank, so "xyz" gives "abxyz".
  log.EraseLastByte();
  EXPECT_EQ(Bytes(), "head\r\nab ");
  log.Write("xyz");
  EXPECT_EQ(Bytes(), "head\r\nabxyz");
  log.Close();
  EXPECT_FALSE(log.IsOpen());
  // A closed log ignores both.
  log.Write("more");
  log.EraseLastByte();
  EXPECT_EQ(Bytes(), "head\r\nabxyz");
}

TEST_F(ChatLogFile, TwoNodesRecordingAtOnceEraseTheirOwnLastCharacter) {
  ChatLog one;
  ChatLog two;
  one.Open(path_);
  one.MarkTextStart();
  two.Open(path_);
  two.MarkTextStart();
  one.Write("abc");
  two.Write("XYZ");
  // The file holds "abcXYZ", so the last byte of the file is not this node's: the blank goes to
  // offset 2, where its own "c" stands.
  one.EraseLastByte();
  EXPECT_EQ(Bytes(), "ab XYZ");
  // "d" fills that blank, while "!" has none to fill and goes to the end at offset 6.
  one.Write("d");
  two.Write("!");
  EXPECT_EQ(Bytes(), "abdXYZ!");
  // With its own text all erased, a node erases nothing of the other's.
  for (int i = 0; i < 5; ++i) two.EraseLastByte();
  EXPECT_EQ(Bytes(), "abd    ");
  // Writing resumes at the earliest erased place, offset 3, and leaves three blanks behind it.
  two.Write("Q");
  EXPECT_EQ(Bytes(), "abdQ   ");
}

TEST_F(ChatLogFile, LinkInPlaceOfTheLogIsRefused) {
  const auto target = dir_ / "OTHER.TXT";
  std::ofstream(target) << "keep";
  std::filesystem::create_symlink(target, path_);
  ChatLog log;
  try {
    log.Open(path_);
    ADD_FAILURE() << "a link was opened";
  } catch (const host::HostError& e) {
    EXPECT_EQ(e.code(), host::code::kPathFileAccess);
  }
  EXPECT_FALSE(log.IsOpen());
  std::ifstream in(target);
  std::string kept;
  in >> kept;
  // The refusal must come before anything is truncated or appended through the link.
  EXPECT_EQ(kept, "keep");
}

TEST_F(ChatLogFile, SameFileByAnyNameButNotAnother) {
  ChatLog log;
  log.Open(path_);
  // Open has already created the log, which link needs; the hard link is a second name that
  // comparing paths would miss.
  ASSERT_EQ(link(path_.c_str(), (dir_ / "HARD.LOG").c_str()), 0);
  std::filesystem::create_symlink(path_, dir_ / "SOFT.LOG");
  std::ofstream(dir_ / "OTHER.LOG") << "x";
  EXPECT_TRUE(log.IsSameFile(path_));
  EXPECT_TRUE(log.IsSameFile(dir_ / "." / "CHAT.LOG"));
  EXPECT_TRUE(log.IsSameFile(dir_ / "HARD.LOG"));
  EXPECT_TRUE(log.IsSameFile(dir_ / "SOFT.LOG"));
  EXPECT_FALSE(log.IsSameFile(dir_ / "OTHER.LOG"));
  EXPECT_FALSE(log.IsSameFile(dir_ / "MISSING.LOG"));
}

}  // namespace
}  // namespace quorven::frontend
