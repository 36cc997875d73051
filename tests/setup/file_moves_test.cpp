// The file moves where the files are not plain ones side by side: symbolic links with
// relative targets, and sub-directories on another file system (a rename fails with
// EXDEV there), with the disk filling during the copy.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/host/file_size_limit.h"
#include "tests/setup/setup_rig.h"

namespace quorven::setup {
namespace {

namespace fs = std::filesystem;
using testing::CrLfLines;
using testing::SetupRig;

const std::vector<sim::ScriptStep> kGoOn = {{"Continue Y/n ?", "Y"},
                                            {"Quorven now may be run..", " "}};

// A file in the current layout, kept as it is: the run writes nothing but the moves.
const std::string kCurrent = CrLfLines(
    {"", "", "", "1", "38400", "4", "10", "120", "", "", "", "ATZ", "ATA", "ATH0", "ATH1", "Door"});

TEST(SetupFileMoves, MovedLinksStillReachTheirFiles) {
  SetupRig rig;
  rig.Write("QUORVEN.CFG", kCurrent);
  rig.Write("art/menu.ans", "menu art");
  rig.Write("news.txt", "news");
  rig.Write("BASE.ANS", "base");
  rig.Write("scripts/bbs1.sh", "bbs one");
  rig.Write("ANSI/WELCOME.ANS", "an older welcome");
  const struct {
    const char* link;
    std::string target;
  } links[] = {
      {"MENU.ANS", "art/menu.ans"},                       // a file in a directory of its own
      {"NEWS.ASC", "news.txt"},                           // a file left where it is
      {"LOGO.ANS", "BASE.ANS"},                           // a display file moved with it
      {"WELCOME.ANS", (rig.home / "news.txt").string()},  // absolute, replacing a file
      {"BBS1.BAT", "scripts/bbs1.sh"},                    // the batch files too
  };
  for (const auto& l : links) fs::create_symlink(l.target, rig.home / l.link);
  ASSERT_EQ(rig.Run("", kGoOn), 0) << rig.failure;
  const struct {
    const char* moved;
    const char* content;
  } expected[] = {
      {"ANSI/MENU.ANS", "menu art"}, {"ANSI/NEWS.ASC", "news"},    {"ANSI/LOGO.ANS", "base"},
      {"ANSI/BASE.ANS", "base"},     {"ANSI/WELCOME.ANS", "news"}, {"BAT/BBS1.BAT", "bbs one"},
  };
  for (const auto& e : expected) EXPECT_EQ(rig.Read(e.moved), e.content) << e.moved;
  for (const auto& l : links) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(rig.home / l.link))) << l.link;
  }
  EXPECT_TRUE(fs::is_symlink(rig.home / "ANSI/MENU.ANS"));
  EXPECT_EQ(rig.Read("art/menu.ans"), "menu art");  // the targets stay where they were
}

// A directory on another file system than the rig's, for the sub-directories to be
// links to; skipped where there is none.
struct ElsewhereDir {
  ElsewhereDir() {
    char pattern[] = "/dev/shm/quorven-setup-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    path = pattern;
  }
  ~ElsewhereDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
  bool OtherDeviceThan(const fs::path& dir) const {
    struct stat a {};
    struct stat b {};
    return !path.empty() && stat(path.c_str(), &a) == 0 && stat(dir.c_str(), &b) == 0 &&
           a.st_dev != b.st_dev;
  }
  fs::path path;
};

TEST(SetupFileMoves, SubDirectoriesOnAnotherFileSystemGetCopies) {
  SetupRig rig;
  ElsewhereDir elsewhere;
  if (!elsewhere.OtherDeviceThan(rig.home)) GTEST_SKIP() << "no second file system here";
  for (const char* dir : {"ANSI", "BAT"}) {
    fs::create_directory(elsewhere.path / dir);
    fs::create_directory_symlink(elsewhere.path / dir, rig.home / dir);
  }
  rig.Write("QUORVEN.CFG", kCurrent);
  rig.Write("MENU.ANS", "menu");
  rig.Write("ANSI/menu.ans", "an older menu");
  rig.Write("BBS1.BAT", "bbs one");
  chmod((rig.home / "BBS1.BAT").c_str(), 0750);
  ASSERT_EQ(rig.Run("", kGoOn), 0) << rig.failure;
  EXPECT_EQ(rig.Read("ANSI/menu.ans"), "menu");
  EXPECT_EQ(rig.Read("BAT/BBS1.BAT"), "bbs one");
  struct stat st {};
  ASSERT_EQ(stat((rig.home / "BAT/BBS1.BAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_FALSE(rig.Exists("MENU.ANS"));
  EXPECT_FALSE(rig.Exists("BBS1.BAT"));
}

TEST(SetupFileMoves, CopyThatFailsKeepsTheSource) {
  SetupRig rig;
  ElsewhereDir elsewhere;
  if (!elsewhere.OtherDeviceThan(rig.home)) GTEST_SKIP() << "no second file system here";
  fs::create_directory(elsewhere.path / "ANSI");
  fs::create_directory_symlink(elsewhere.path / "ANSI", rig.home / "ANSI");
  rig.Write("QUORVEN.CFG", kCurrent);
  const std::string menu(200, 'm');
  rig.Write("MENU.ANS", menu);
  int code = 0;
  {
    const host::testing::FileSizeLimit full(50);
    code = rig.Run("", {{"Continue Y/n ?", "Y"}});
  }
  EXPECT_EQ(code, 200);
  EXPECT_EQ(rig.Read("MENU.ANS"), menu);
  EXPECT_TRUE(fs::is_empty(elsewhere.path / "ANSI"));
  EXPECT_NE(rig.failure.find("File too large"), std::string::npos) << rig.failure;
  EXPECT_TRUE(rig.ScreenShows("There was an undetermined error!"));
}

}  // namespace
}  // namespace quorven::setup
