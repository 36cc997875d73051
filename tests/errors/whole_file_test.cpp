// Files saved whole and logs appended, against real failures of each system call: the
// old file stays whole, no temporary file is left, planted names and links change
// nothing outside the installation.
#include "host/files/whole_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/config.h"
#include "common/program_exit.h"
#include "frontend/errors/error_handler.h"
#include "frontend/events/events.h"
#include "frontend/node.h"
#include "frontend/startup/startup.h"
#include "host/error.h"
#include "host/files/fault_file_system.h"
#include "tests/host/file_size_limit.h"
#include "tests/sim/sim.h"

namespace quorven::host {
namespace {

using Op = FaultFileSystem::Op;

// Runs the whole-file save, the log append and the removal of left temporaries on a real scratch
// directory, through a wrapper that passes calls to the system or fails a chosen one with a given
// errno. A test arms a failure, makes the call, then looks at the directory with plain standard
// library calls, so an armed failure can't disturb the checking. Each test has its own directory
// and its own wrapper. The tests at the end send the same failures through a simulated node, where
// a failed event save ends the program and a failed configuration save is run again.
class WholeFileTest : public ::testing::Test {
 protected:
  WholeFileTest() {
    // mkdtemp writes the chosen name over the six X's, so it needs a string it may change, and one
    // that lives until dir_ has copied the result.
    std::string pattern = (std::filesystem::temp_directory_path() / "quorven-save-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  ~WholeFileTest() override { std::filesystem::remove_all(dir_); }

  // Binary mode keeps each "\r\n" as it is on disk. A file that can't be opened reads as an empty
  // string; Names() tells whether it is there.
  std::string Read(const std::filesystem::path& p) const {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // The unnamed stream closes at the end of the statement, so the bytes are in the file before the
  // next call looks at it.
  void Write(const std::filesystem::path& p, const std::string& bytes) const {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // A directory is listed in no fixed order. Sorting lets the tests compare with a literal list,
  // which must itself be in byte order.
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  std::filesystem::path dir_;
  SystemFileSystem real_;
  // Built from real_, so it has to stay declared after it: members are initialised in the order of
  // their declaration.
  FaultFileSystem files_{real_};
};

TEST_F(WholeFileTest, SavesNewContentAndLeavesOnlyTheFile) {
  const auto path = dir_ / "QUORVEN.DAT";
  Write(path, "old");
  SaveWholeFile(files_, path, "new content");
  EXPECT_EQ(Read(path), "new content");
  EXPECT_EQ(Names(), std::vector<std::string>{"QUORVEN.DAT"});
  SaveWholeFile(files_, dir_ / "FRESH", "");
  EXPECT_EQ(Read(dir_ / "FRESH"), "");
}

TEST_F(WholeFileTest, EveryFailingStepKeepsTheOldFileAndRemovesTheTemporary) {
  struct Case {
    const char* name;
    Op op;
    int nth;
    int err;
    int code;
  } cases[] = {
      {"create, disk full", Op::kOpen, 1, ENOSPC, code::kDiskFull},
      {"create, read-only", Op::kOpen, 1, EROFS, code::kPermissionDenied},
      {"create, no descriptors", Op::kOpen, 1, EMFILE, code::kTooManyFiles},
      {"write, disk full", Op::kWrite, 1, ENOSPC, code::kDiskFull},
      {"write, I/O error", Op::kWrite, 1, EIO, code::kDeviceIo},
      {"flush", Op::kSync, 1, EIO, code::kDeviceIo},
      {"close", Op::kClose, 1, ENOSPC, code::kDiskFull},
      {"rename", Op::kRename, 1, EACCES, code::kPermissionDenied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir_ / "QUORVEN.DAT";
    Write(path, "12-22-2026\r\n5\r\n0\r\n");
    // The count of injected failures is expected to be 1 in each round, so nothing may carry over
    // from the case before.
    files_.Clear();
    files_.Fail(c.op, c.nth, c.err);
    try {
      // Differs from the old content in one digit, 5 against 6, at the same length: only comparing
      // the bytes shows which of the two is on disk.
      SaveWholeFile(files_, path, "12-22-2026\r\n6\r\n0\r\n");
      ADD_FAILURE() << "no failure";
    } catch (const HostError& e) {
      EXPECT_EQ(e.code(), c.code);
    }
    // Shows that the error came from the failure armed above, which struck once, and not from
    // something else in the directory.
    EXPECT_EQ(files_.injected(), 1);
    EXPECT_EQ(Read(path), "12-22-2026\r\n5\r\n0\r\n");
    EXPECT_EQ(Names(), std::vector<std::string>{"QUORVEN.DAT"});
  }
}

TEST_F(WholeFileTest, PlantedTemporaryNamesDoNotStopTheSave) {
  const auto path = dir_ / "QUORVEN.DAT";
  // A directory can't be opened for writing, so a save that relied on this one fixed temporary
  // name would fail here.
  std::filesystem::create_directory(dir_ / "QUORVEN.DAT.tmp");
  Write(dir_ / "QUORVEN.DAT.tmp.x", "");
  SaveWholeFile(files_, path, "counts");
  EXPECT_EQ(Read(path), "counts");
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"QUORVEN.DAT", "QUORVEN.DAT.tmp", "QUORVEN.DAT.tmp.x"}));
  // A name already taken is never opened: the next free one is used.
  files_.Fail(Op::kOpen, 1, EEXIST);
  SaveWholeFile(files_, path, "again");
  EXPECT_EQ(Read(path), "again");
  // Stops the test before the indexing below if the save gave up after the refused name instead of
  // opening another.
  ASSERT_GE(files_.opened().size(), 2u);
  EXPECT_NE(files_.opened()[0], files_.opened()[1]);
  for (const auto& p : files_.opened()) {
    const std::string name = std::filesystem::path(p).filename();
    // The list of opened paths may hold the directory itself, which is no temporary and is passed
    // over.
    if (name != dir_.filename()) {
      EXPECT_TRUE(IsTemporaryNameFor(name, "QUORVEN.DAT")) << name;
    }
  }
}

TEST_F(WholeFileTest, TemporariesLeftByAKillAreRemovedAndNothingElse) {
  Write(dir_ / "QUORVEN.DAT", "counts");
  Write(dir_ / "QUORVEN.DAT.0123abcd.tmp", "half");
  Write(dir_ / "EVENT.DAT.0123abcd.tmp", "other file's");
  Write(dir_ / "QUORVEN.DAT.notmine.tmp", "");
  std::filesystem::create_directory(dir_ / "QUORVEN.DAT.89abcdef.tmp");
  // Of the four names ending in .tmp only QUORVEN.DAT.0123abcd.tmp goes. The others stay for a
  // reason each: another file's name in front, a middle part that is not of the temporary's form,
  // and a directory instead of a file.
  RemoveLeftTemporaries(files_, dir_ / "QUORVEN.DAT");
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"EVENT.DAT.0123abcd.tmp", "QUORVEN.DAT",
                                      "QUORVEN.DAT.89abcdef.tmp", "QUORVEN.DAT.notmine.tmp"}));
}

// A save is a new file renamed over the old one: without care it would come back 0644
// (a configuration file's password verifier readable by all) and would replace a file
// the sysop made read-only.
TEST_F(WholeFileTest, TheOldFilesPermissionsStayAndAReadOnlyFileIsRefused) {
  const auto path = dir_ / "QUORVEN.CFG";
  Write(path, "old");
  std::filesystem::permissions(path, std::filesystem::perms(0600));
  SaveWholeFile(files_, path, "new");
  EXPECT_EQ(Read(path), "new");
  EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0600));
  // A rename asks for write permission on the directory, not on the file it replaces, so the
  // system alone would let this save through; the refusal has to come from the save itself.
  std::filesystem::permissions(path, std::filesystem::perms(0444));
  try {
    SaveWholeFile(files_, path, "newer");
    ADD_FAILURE() << "a read-only file was replaced";
  } catch (const HostError& e) {
    EXPECT_EQ(e.code(), code::kPermissionDenied);
  }
  EXPECT_EQ(Read(path), "new");
  EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0444));
  EXPECT_EQ(Names(), std::vector<std::string>{"QUORVEN.CFG"});
}

TEST_F(WholeFileTest, ALinkAtTheSavedNameIsReplacedNotFollowed) {
  const auto outside = dir_ / "outside";
  Write(outside, "keep");
  std::filesystem::create_symlink(outside, dir_ / "QUORVEN.CFG");
  SaveWholeFile(files_, dir_ / "QUORVEN.CFG", "settings");
  EXPECT_EQ(Read(outside), "keep");
  // Read() follows links, so the content check below would also pass if the link were still there.
  // This check looks at the name itself.
  EXPECT_FALSE(std::filesystem::is_symlink(dir_ / "QUORVEN.CFG"));
  EXPECT_EQ(Read(dir_ / "QUORVEN.CFG"), "settings");
}

TEST_F(WholeFileTest, LogsAreAppendedAndALinkIsRefused) {
  const auto log = dir_ / "ERROR.LOG";
  // The log doesn't exist yet: the first append creates it.
  AppendToLog(files_, log, "one\r\n");
  AppendToLog(files_, log, "two\r\n");
  EXPECT_EQ(Read(log), "one\r\ntwo\r\n");

  const auto outside = dir_ / "outside";
  Write(outside, "secret");
  std::filesystem::create_symlink(outside, dir_ / "LINKED.LOG");
  try {
    AppendToLog(files_, dir_ / "LINKED.LOG", "entry\r\n");
    ADD_FAILURE() << "a link was followed";
  } catch (const HostError& e) {
    EXPECT_EQ(e.code(), code::kPathFileAccess);
  }
  EXPECT_EQ(Read(outside), "secret");

  // A failed append keeps every earlier entry.
  files_.Fail(Op::kWrite, 1, ENOSPC);
  EXPECT_THROW(AppendToLog(files_, log, "three\r\n"), HostError);
  EXPECT_EQ(Read(log), "one\r\ntwo\r\n");
}

// A disk that fills part-way through an entry: the part written is taken back, so the
// log holds whole lines only and the next entry starts a line of its own.
TEST_F(WholeFileTest, AnEntryCutShortByAFullDiskLeavesNoPartOfItself) {
  const auto log = dir_ / "CALLS.LOG";
  AppendToLog(files_, log, "first entry\r\n");
  {
    // The log holds 13 bytes, so a limit of 20 leaves room for seven: "second " fits before the
    // write fails. The block ends the limit before the third entry, which brings the log to 26
    // bytes.
    const testing::FileSizeLimit full(20);
    try {
      AppendToLog(files_, log, "second entry, longer than the room left\r\n");
      ADD_FAILURE() << "an append past the end of the disk succeeded";
    } catch (const HostError& e) {
      EXPECT_EQ(e.code(), code::kDiskFull);
    }
  }
  AppendToLog(files_, log, "third entry\r\n");
  EXPECT_EQ(Read(log), "first entry\r\nthird entry\r\n");
}

}  // namespace
}  // namespace quorven::host

namespace quorven::frontend {
namespace {

TEST(EventFile, SavedWholeWithTheBytesAfterTheTableCarriedOver) {
  sim::Sim s;
  const std::string table(50, 'x');
  s.WriteFile("DATA\\EVENT.DAT", table + "sysop's notes\r\n");
  Node& node = s.DirectNode();
  node.events().LoadEvents();
  node.events().SaveEvents();
  const std::string saved = s.ReadFile("DATA\\EVENT.DAT");
  ASSERT_EQ(saved.size(), 50u + 15u);
  // Eight characters of time are kept as read. The two flags held 'x', which is no digit, so they
  // were read as 0 and are written back as "00".
  EXPECT_EQ(saved.substr(0, 10), "xxxxxxxx00");
  EXPECT_EQ(saved.substr(50), "sysop's notes\r\n");
  // Absent: created with the table alone.
  std::filesystem::remove(s.home / "DATA" / "EVENT.DAT");
  // The bytes after the table come from the file on disk at the time of the save. The node holds
  // only the table, so with the file gone they are not written again.
  node.events().SaveEvents();
  EXPECT_EQ(s.ReadFile("DATA\\EVENT.DAT"), saved.substr(0, 50));
}

TEST(EventFile, AFailedSaveIsLoggedInDataErrAndEndsWith200WithTheOldFileWhole) {
  sim::Sim s;
  const std::string old = std::string(50, '0') + "tail";
  s.WriteFile("DATA\\EVENT.DAT", old);
  Node& node = s.DirectNode();
  // The rename comes after the new content is written, so the old file is still in place when it
  // fails.
  s.files.Fail(host::FaultFileSystem::Op::kRename, 1, ENOSPC);
  try {
    node.events().SaveEvents();
    ADD_FAILURE() << "the save did not fail";
  } catch (const common::ProgramExit& end) {
    EXPECT_EQ(end.code, 200);
  }
  EXPECT_EQ(s.ReadFile("DATA\\EVENT.DAT"), old);
  // rfind from position 0 can match only at the start, so this asks whether the log begins with
  // the text. 61 is the number logged for the injected ENOSPC.
  EXPECT_EQ(s.ReadFile("LOGS\\DATA.ERR").rfind("ERROR 61 occured on ", 0), 0u);
  EXPECT_FALSE(s.Exists("LOGS\\ERROR.LOG"));
}

TEST(ConfigFile, DiskFullWhileSavingKeepsTheOldFileAndTheSaveIsTheRetriedStep) {
  sim::Sim s;
  Node& node = s.DirectNode();
  node.startup().Initialise();
  node.st.stats.bbs1CallsToday = 3;
  const std::string old = s.ReadFile("QUORVEN.CFG");
  node.config[common::cfg::kSystemName] = "Renamed BBS";
  s.files.Fail(host::FaultFileSystem::Op::kWrite, 1, ENOSPC);
  // Called outside Guard, so the HostError reaches the test and the save is not tried again.
  EXPECT_THROW(common::SaveConfig(s.files, node.term, "QUORVEN.CFG", node.config, 16),
               host::HostError);
  EXPECT_EQ(s.ReadFile("QUORVEN.CFG"), old);
  s.files.Clear();
  s.files.Fail(host::FaultFileSystem::Op::kWrite, 1, ENOSPC);
  int tries = 0;
  // The first pass meets the armed failure; Guard then runs the whole step again and the second
  // pass saves, hence two tries. A step given to Guard must bear being repeated from its
  // beginning.
  node.handler().Guard([&] {
    ++tries;
    common::SaveConfig(s.files, node.term, "QUORVEN.CFG", node.config, 16);
  });
  EXPECT_EQ(tries, 2);
  EXPECT_NE(s.ReadFile("QUORVEN.CFG").find("Renamed BBS\r\n"), std::string::npos);
  EXPECT_FALSE(s.Exists("LOGS\\ERROR.LOG"));
}

}  // namespace
}  // namespace quorven::frontend
