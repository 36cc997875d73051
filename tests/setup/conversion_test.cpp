// An existing configuration file: the warning and its N, the conversion of the older
// layout with its backup, a file already in the current layout kept as it is, the file
// moves, and bad input that ends on the error screen instead of a crash.
#include "setup/conversion.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/config.h"
#include "common/text_file.h"
#include "host/error.h"
#include "setup/file_moves.h"
#include "tests/host/file_size_limit.h"
#include "tests/setup/setup_rig.h"

namespace quorven::setup {
namespace {

using sim::ScriptStep;
using testing::CrLfLines;
using testing::SetupRig;

const std::vector<ScriptStep> kGoOn = {{"Continue Y/n ?", "Y"}, {"Quorven now may be run..", " "}};

const std::vector<std::string> kOld17 = {
    "Old Sysop", "Old Board", "2", "19200", "90",   "7",     "pass,word", "Board One", "Board Two",
    "x10",       "x11",       "3", "ATZ1",  "ATA1", "ATH0X", "ATH1X",     "Doors"};

std::vector<std::string> Saved(const SetupRig& rig, const std::string& name) {
  return common::SplitLines(rig.Read(name));
}

common::ConfigLines AsConfig(const std::vector<std::string>& saved) {
  common::ConfigLines lines;
  for (size_t i = 0; i < saved.size(); ++i) lines[static_cast<int>(i) + 1] = saved[i];
  return lines;
}

TEST(SetupConversion, SeventeenOldLinesMoveByTheTable) {
  SetupRig rig;
  rig.Write("QUORVEN.CFG", CrLfLines(kOld17));
  EXPECT_EQ(rig.Run("", kGoOn), 0);
  EXPECT_TRUE(rig.scriptFinished);
  const auto saved = Saved(rig, "QUORVEN.CFG");
  ASSERT_EQ(saved.size(), 16u);
  const std::vector<std::string> expected = {
      "Old Sysop", "Old Board", "",          "2",    "19200", "3",     "7",     "90",
      saved[8],    "Board One", "Board Two", "ATZ1", "ATA1",  "ATH0X", "ATH1X", "Doors"};
  EXPECT_EQ(saved, expected);
  EXPECT_TRUE(common::IsPasswordVerifier(saved[8]));
  EXPECT_TRUE(common::CheckPassword(AsConfig(saved), "pass,word"));
  EXPECT_EQ(rig.Read("QUORVEN.OLD"), CrLfLines(kOld17));
  struct stat st {};
  ASSERT_EQ(stat((rig.home / "QUORVEN.OLD").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(rig.ScreenShows("QUORVEN.OLD holds the old password in plain text"));
}

TEST(SetupConversion, SixteenOldLinesLeaveTheDoorNameEmpty) {
  SetupRig rig;
  std::vector<std::string> old(kOld17.begin(), kOld17.begin() + 16);
  old[6] = "";  // no old password either
  rig.Write("QUORVEN.CFG", CrLfLines(old));
  EXPECT_EQ(rig.Run("", kGoOn), 0);
  const auto saved = Saved(rig, "QUORVEN.CFG");
  ASSERT_EQ(saved.size(), 16u);
  EXPECT_EQ(saved[15], "");
  EXPECT_EQ(saved[8], "");
  EXPECT_EQ(rig.Read("QUORVEN.OLD"), CrLfLines(old));
}

// The older file read whole lines, so its values may hold commas: written as they were,
// a comma would end the value and move every later setting a line down (the node then
// read its speed as the interrupt line and would not start).
TEST(SetupConversion, ValuesWithCommasAndQuotesKeepTheirLines) {
  SetupRig rig;
  auto old = kOld17;
  old[1] = "Dark Side, the BBS";
  old[7] = "\"Best\" files";
  old[8] = "  Games";
  old[16] = "Doors, \"Games\"";
  rig.Write("QUORVEN.CFG", CrLfLines(old));
  EXPECT_EQ(rig.Run("", kGoOn), 0);
  std::vector<std::string> loaded;
  ASSERT_TRUE(common::ParseConfigValues(rig.Read("QUORVEN.CFG"), 100, loaded));
  ASSERT_EQ(loaded.size(), 16u);
  const std::vector<std::string> expected = {"Old Sysop", "Dark Side, the BBS",
                                             "",          "2",
                                             "19200",     "3",
                                             "7",         "90",
                                             loaded[8],   "Best files",
                                             "Games",     "ATZ1",
                                             "ATA1",      "ATH0X",
                                             "ATH1X",     "Doors, Games"};
  EXPECT_EQ(loaded, expected);
  EXPECT_EQ(rig.Read("QUORVEN.OLD"), CrLfLines(old));
  EXPECT_TRUE(rig.ScreenShows(
      "Not kept whole (a double quote with a comma, or a Ctrl-Z, left out): line 10 16"));
}

// The backup is the old file byte for byte, whatever its line ends or marks. Only the
// Ctrl-Z marks that end a DOS file end the text: one before other bytes is left out of
// its value alone, and the closing screen names that line.
TEST(SetupConversion, CtrlZLosesNoLaterLineAndTheBackupIsTheFileAsItWas) {
  auto inSystemName = kOld17;
  inSystemName[1] = "Old\x1a Board";
  auto beforeDoorName = kOld17;
  beforeDoorName[16] =
      "\x1a"
      "Doors";
  std::string bareLf;
  for (const auto& line : kOld17) bareLf += line + "\n";
  struct Case {
    const char* name;
    std::string bytes;
    const char* notKeptWhole;  // the closing screen's list, or nullptr when none
  } cases[] = {
      {"a Ctrl-Z inside line 2", CrLfLines(inSystemName), "line 2"},
      {"a Ctrl-Z starting the last line", CrLfLines(beforeDoorName), "line 16"},
      {"marks at the end", CrLfLines(kOld17) + "\x1a\x1a", nullptr},
      {"bare line feeds, no last line end", bareLf.substr(0, bareLf.size() - 1), nullptr},
  };
  for (const auto& c : cases) {
    SetupRig rig;
    rig.Write("QUORVEN.CFG", c.bytes);
    EXPECT_EQ(rig.Run("", kGoOn), 0) << c.name;
    EXPECT_EQ(rig.Read("QUORVEN.OLD"), c.bytes) << c.name;
    std::vector<std::string> loaded;
    ASSERT_TRUE(common::ParseConfigValues(rig.Read("QUORVEN.CFG"), 100, loaded)) << c.name;
    ASSERT_EQ(loaded.size(), 16u) << c.name;
    EXPECT_EQ(loaded[1], "Old Board") << c.name;
    EXPECT_EQ(loaded[13], "ATH0X") << c.name;
    EXPECT_EQ(loaded[15], "Doors") << c.name;  // from the last old line
    EXPECT_EQ(rig.ScreenShows("Not kept whole"), c.notKeptWhole != nullptr) << c.name;
    if (c.notKeptWhole != nullptr) {
      EXPECT_TRUE(rig.ScreenShows(std::string("Ctrl-Z, left out): ") + c.notKeptWhole)) << c.name;
    }
  }
}

TEST(SetupConversion, NodeFileGetsItsOwnBackupAndAnOldBackupIsReplaced) {
  SetupRig rig;
  rig.Write("NODE2.CFG", CrLfLines(kOld17));
  rig.Write("NODE2.OLD", "an older backup\r\n");
  chmod((rig.home / "NODE2.OLD").c_str(), 0644);
  EXPECT_EQ(rig.Run("node2", kGoOn), 0);
  EXPECT_EQ(rig.Read("NODE2.OLD"), CrLfLines(kOld17));
  struct stat st {};
  ASSERT_EQ(stat((rig.home / "NODE2.OLD").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(rig.Exists("QUORVEN.OLD"));
  EXPECT_EQ(Saved(rig, "NODE2.CFG").size(), 16u);
  EXPECT_EQ(BackupName("QUORVEN.CFG"), "QUORVEN.OLD");
  EXPECT_EQ(BackupName("NODE12.CFG"), "NODE12.OLD");
}

// The disk fills while the new backup is written: the earlier backup and the old file
// stay as they were, no temporary file is left, and the reason goes to standard error.
TEST(SetupConversion, FullDiskKeepsTheEarlierBackup) {
  SetupRig rig;
  rig.Write("QUORVEN.CFG", CrLfLines(kOld17));
  const std::string earlier = "the backup of an earlier conversion\r\n";
  rig.Write("QUORVEN.OLD", earlier);
  int code = 0;
  {
    const host::testing::FileSizeLimit full(20);
    code = rig.Run("", {{"Continue Y/n ?", "Y"}});
  }
  EXPECT_EQ(code, 200);
  EXPECT_EQ(rig.Read("QUORVEN.OLD"), earlier);
  EXPECT_EQ(rig.Read("QUORVEN.CFG"), CrLfLines(kOld17));
  for (const auto& e : std::filesystem::directory_iterator(rig.home)) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(e.is_directory() || name == "QUORVEN.CFG" || name == "QUORVEN.OLD") << name;
  }
  EXPECT_TRUE(rig.ScreenShows("There was an undetermined error!"));
  EXPECT_NE(rig.failure.find("QUORVEN.OLD"), std::string::npos) << rig.failure;
  EXPECT_NE(rig.failure.find("File too large"), std::string::npos) << rig.failure;
}

TEST(SetupConversion, NoAtContinueChangesNothing) {
  for (const char* key : {"N", "n"}) {
    SetupRig rig;
    rig.Write("QUORVEN.CFG", CrLfLines(kOld17));
    rig.Write("BBS1.BAT", "echo\r\n");
    EXPECT_EQ(rig.Run("", {{"Continue Y/n ?", key}}), 0);
    EXPECT_TRUE(rig.scriptFinished);
    EXPECT_EQ(rig.Read("QUORVEN.CFG"), CrLfLines(kOld17));
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(rig.home)) ++entries;
    EXPECT_EQ(entries, 2u) << key;  // the file and BBS1.BAT, nothing created or moved
  }
}

TEST(SetupConversion, AnyOtherKeyAtContinueGoesOn) {
  SetupRig rig;
  rig.Write("QUORVEN.CFG", CrLfLines(kOld17));
  EXPECT_EQ(rig.Run("", {{"Continue Y/n ?", "\r"}, {"Quorven now may be run..", "x"}}), 0);
  EXPECT_TRUE(rig.Exists("QUORVEN.OLD"));
}

TEST(SetupConversion, RecognisesTheCurrentLayout) {
  std::vector<std::string> setupDefaults = {"", "", "", "",    "38400", "",     "10",   "120",
                                            "", "", "", "ATZ", "ATA",   "ATH0", "ATH1", "Door"};
  common::ConfigLines withPassword;
  common::SetPassword(withPassword, "pw");
  auto screenSaved = setupDefaults;
  screenSaved[8] = withPassword[9];
  screenSaved.push_back("");  // the configuration screen writes 17 lines
  auto portOnly = setupDefaults;
  portOnly[3] = "1";
  portOnly[11] = "";                   // an emptied init command
  auto oneLetterInit = setupDefaults;  // no port, no password, a one-letter init command
  oneLetterInit[11] = "Z";
  auto oldNoPort = kOld17;
  oldNoPort[2] = "";  // an older file whose port was left empty
  auto oldEmptyPortAndIrq = oldNoPort;
  oldEmptyPortAndIrq[11] = "";
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    bool current;
  } cases[] = {
      {"written by setup, 16 lines", setupDefaults, true},
      {"saved by the screen, 17 lines", screenSaved, true},
      {"a verifier on line 9", {"a", "b", "9", "x", "", "", "", "", withPassword[9]}, true},
      {"a port digit on line 4", portOnly, true},
      {"written by setup, a one-letter init", oneLetterInit, true},
      {"older, 17 lines", kOld17, false},
      {"older without a port", oldNoPort, false},
      {"older without port and interrupt", oldEmptyPortAndIrq, false},
      {"empty", {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsCurrentLayout(c.lines), c.current) << c.name;
}

// A second run on the file that the first one converted changes nothing: the file stays
// as converted and the backup keeps the original, whatever the old values were.
TEST(SetupConversion, SecondRunKeepsItsOwnConversionAndTheFirstBackup) {
  auto noPassword = kOld17;
  noPassword[6] = "";
  auto wordPortShortInit = noPassword;  // judged by its backup alone
  wordPortShortInit[2] = "COM2";
  wordPortShortInit[12] = "Z";
  auto noPortNoInit = noPassword;
  noPortNoInit[2] = "";
  noPortNoInit[12] = "";
  auto withPassword = wordPortShortInit;
  withPassword[6] = "secret";
  struct Case {
    const char* name;
    std::vector<std::string> old;
  } cases[] = {
      {"a port word, a one-letter init", wordPortShortInit},
      {"no port, no init", noPortNoInit},
      {"a password", withPassword},
  };
  for (const auto& c : cases) {
    SetupRig rig;
    rig.Write("QUORVEN.CFG", CrLfLines(c.old));
    ASSERT_EQ(rig.Run("", kGoOn), 0) << c.name;
    const std::string converted = rig.Read("QUORVEN.CFG");
    ASSERT_NE(converted, CrLfLines(c.old)) << c.name;
    EXPECT_EQ(rig.Run("", kGoOn), 0) << c.name;
    EXPECT_TRUE(rig.scriptFinished) << c.name;
    EXPECT_EQ(rig.Read("QUORVEN.CFG"), converted) << c.name;
    EXPECT_EQ(rig.Read("QUORVEN.OLD"), CrLfLines(c.old)) << c.name;
  }
}

TEST(SetupConversion, ConversionOfItsBackupIsTold) {
  common::ConfigLines converted(common::ConfigLines::kSetupCapacity);
  ConvertOldLines(kOld17, converted);
  std::vector<std::string> saved;
  for (int n = 1; n <= 16; ++n) saved.push_back(common::StoredValue(converted[n]));
  saved[8] = common::MakePasswordVerifier("pass,word");  // a fresh salt
  EXPECT_TRUE(IsConversionOf(saved, kOld17));
  auto otherPassword = saved;
  otherPassword[8] = common::MakePasswordVerifier("other");
  auto edited = saved;
  edited[1] = "Another Board";
  const std::vector<std::string> shorter(saved.begin(), saved.begin() + 15);
  for (const auto& lines : {otherPassword, edited, shorter, kOld17}) {
    EXPECT_FALSE(IsConversionOf(lines, kOld17));
  }
}

TEST(SetupConversion, CurrentLayoutIsKeptAsItIs) {
  common::ConfigLines pw;
  common::SetPassword(pw, "pw");
  const std::vector<std::string> sixteen = {"Sam", "Board", "",     "1",     "38400", "4",
                                            "10",  "120",   pw[9],  "Board", "",      "ATZ",
                                            "ATA", "ATH0",  "ATH1", "Door"};
  auto seventeen = sixteen;
  seventeen.push_back("kept line 17");
  for (const auto& lines : {sixteen, seventeen}) {
    SetupRig rig;
    rig.Write("QUORVEN.CFG", CrLfLines(lines));
    rig.Write("DOOR.BAT", "door\r\n");
    EXPECT_EQ(rig.Run("", kGoOn), 0);
    EXPECT_EQ(rig.Read("QUORVEN.CFG"), CrLfLines(lines));
    EXPECT_FALSE(rig.Exists("QUORVEN.OLD"));
    EXPECT_TRUE(rig.Exists("BAT/DOOR.BAT"));  // the file moves still run
    EXPECT_FALSE(rig.ScreenShows("holds the old password"));
  }
}

TEST(SetupConversion, CurrentLayoutIsSaidOnScreen) {
  SetupRig rig;
  rig.Write("QUORVEN.CFG", CrLfLines({"", "", "", "1", "38400", "4", "10", "120", "", "", "", "ATZ",
                                      "ATA", "ATH0", "ATH1", "Door"}));
  common::ConfigLines lines(common::ConfigLines::kSetupCapacity);
  EXPECT_FALSE(ConvertOldConfig(rig.term, "QUORVEN.CFG").converted);
  EXPECT_EQ(rig.Row(16), "QUORVEN.CFG is already in the new layout; it is kept.");
}

TEST(SetupFileMoves, OldFilesMoveIntoTheirDirectories) {
  SetupRig rig;
  rig.Write("QUORVEN.CFG", CrLfLines(kOld17));
  rig.Write("EVENT.BAT", "event");
  rig.Write("bbs1.bat", "one");  // DOS names match in any case
  rig.Write("BBS2.BAT", "two");
  rig.Write("KEYWORD.BAT", "key");
  rig.Write("QUORVEN.DAT", "stats");
  EXPECT_EQ(rig.Run("", kGoOn), 0);
  EXPECT_EQ(rig.Read("BAT/EVENT1.BAT"), "event");
  EXPECT_EQ(rig.Read("BAT/BBS1.BAT"), "one");
  EXPECT_EQ(rig.Read("BAT/BBS2.BAT"), "two");
  EXPECT_EQ(rig.Read("BAT/KEYWORD.BAT"), "key");
  EXPECT_FALSE(rig.Exists("BAT/DOOR.BAT"));
  EXPECT_EQ(rig.Read("DATA/QUORVEN.DAT"), "stats");
  for (const char* gone : {"EVENT.BAT", "bbs1.bat", "BBS2.BAT", "KEYWORD.BAT", "QUORVEN.DAT"}) {
    EXPECT_FALSE(rig.Exists(gone)) << gone;
  }
}

TEST(SetupFileMoves, AnOldFileAlreadyInPlaceIsAnError) {
  SetupRig rig;
  rig.Write("QUORVEN.CFG", CrLfLines(kOld17));
  rig.Write("BAT/BBS1.BAT", "already there");
  rig.Write("BBS1.BAT", "old one");
  rig.Write("MENU.ANS", "menu");
  EXPECT_EQ(rig.Run("", {{"Continue Y/n ?", "Y"}}), 200);
  EXPECT_TRUE(rig.scriptFinished);
  EXPECT_EQ(rig.Read("BAT/BBS1.BAT"), "already there");
  EXPECT_EQ(rig.Read("BBS1.BAT"), "old one");
  EXPECT_TRUE(rig.Exists("MENU.ANS"));     // nothing after the error runs
  EXPECT_TRUE(rig.Exists("QUORVEN.OLD"));  // what was done before it stays
  EXPECT_TRUE(rig.ScreenShows("There was an undetermined error!"));
}

TEST(SetupFileMoves, DisplayAndLogFilesMoveReplacingTheirNamesakes) {
  SetupRig rig;
  rig.Write("QUORVEN.CFG", CrLfLines(kOld17));
  rig.Write("MENU.ANS", "new menu");
  rig.Write("logo.ans", "logo");
  rig.Write("NEWS.ASC", "news");
  rig.Write("BULL.PCB", "bulletin");
  rig.Write("CALLS.LOG", "calls");
  rig.Write("NOTES.TXT", "notes");
  rig.Write("ANSI/menu.ans", "old menu");
  std::filesystem::create_directory(rig.home / "PICS.ANS");  // a directory is no file to move
  EXPECT_EQ(rig.Run("", kGoOn), 0);
  EXPECT_EQ(rig.Read("ANSI/menu.ans"), "new menu");
  EXPECT_FALSE(rig.Exists("ANSI/MENU.ANS"));
  EXPECT_EQ(rig.Read("ANSI/logo.ans"), "logo");
  EXPECT_EQ(rig.Read("ANSI/NEWS.ASC"), "news");
  EXPECT_EQ(rig.Read("ANSI/BULL.PCB"), "bulletin");
  EXPECT_EQ(rig.Read("LOGS/CALLS.LOG"), "calls");
  EXPECT_EQ(rig.Read("NOTES.TXT"), "notes");
  EXPECT_TRUE(std::filesystem::is_directory(rig.home / "PICS.ANS"));
  for (const char* gone : {"MENU.ANS", "logo.ans", "NEWS.ASC", "BULL.PCB", "CALLS.LOG"}) {
    EXPECT_FALSE(rig.Exists(gone)) << gone;
  }
}

TEST(SetupFileMoves, NothingToMoveMovesNothing) {
  SetupRig rig;
  rig.Write("QUORVEN.CFG", CrLfLines(kOld17));
  rig.Write("README.TXT", "read me");
  EXPECT_EQ(rig.Run("", kGoOn), 0);
  for (const char* dir : {"ANSI", "LOGS", "BAT", "DATA"}) {
    EXPECT_TRUE(std::filesystem::is_empty(rig.home / dir)) << dir;
  }
  EXPECT_EQ(rig.Read("README.TXT"), "read me");
}

TEST(SetupFileMoves, RenameRefusesAnExistingName) {
  SetupRig rig;
  rig.Write("A", "a");
  rig.Write("B", "b");
  EXPECT_THROW(RenameNoReplace(rig.home / "A", rig.home / "B"), host::HostError);
  EXPECT_EQ(rig.Read("B"), "b");
  EXPECT_EQ(rig.Read("A"), "a");
  RenameNoReplace(rig.home / "A", rig.home / "C");
  EXPECT_EQ(rig.Read("C"), "a");
  EXPECT_FALSE(rig.Exists("A"));
}

TEST(SetupFileMoves, DosPatterns) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.ANS", "MENU.ANS", true}, {"*.ANS", "menu.ans", true},   {"*.ANS", "MENU.ASC", false},
      {"*.ANS", ".ANS", true},     {"*.ANS", "MENU.ANSI", false}, {"*.LOG", "A.B.LOG", true},
      {"?.LOG", "A.LOG", true},    {"?.LOG", "AB.LOG", false},    {"*", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DosNameMatches(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
  }
}

// Bad input ends either in the conversion or on the error screen with exit code 200,
// never in a crash, and leaves the configuration file whole.
TEST(SetupBadInput, OldFileOfMoreThan200Lines) {
  SetupRig rig;
  const std::string bytes = CrLfLines(std::vector<std::string>(201, "x"));
  rig.Write("QUORVEN.CFG", bytes);
  EXPECT_EQ(rig.Run("", {{"Continue Y/n ?", "Y"}}), 200);
  EXPECT_EQ(rig.Read("QUORVEN.CFG"), bytes);
  EXPECT_FALSE(rig.Exists("QUORVEN.OLD"));
  EXPECT_TRUE(rig.ScreenShows("There was an undetermined error!"));
}

// Every byte loads back but the double quote, which a value that needs quoting (this one
// has a comma and a tab) cannot keep.
TEST(SetupBadInput, BinaryBytesAndLongLinesAreConvertedAsTheyAre) {
  std::string binary;
  for (int b = 0; b < 256; ++b) {
    if (b != '\r' && b != '\n' && b != 26) binary += static_cast<char>(b);
  }
  const std::string longLine(100 * 1024, 'L');
  SetupRig rig;
  auto old = kOld17;
  old[0] = binary;
  old[1] = longLine;
  rig.Write("QUORVEN.CFG", CrLfLines(old));
  EXPECT_EQ(rig.Run("", kGoOn), 0);
  std::vector<std::string> loaded;
  ASSERT_TRUE(common::ParseConfigValues(rig.Read("QUORVEN.CFG"), 100, loaded));
  ASSERT_EQ(loaded.size(), 16u);
  std::string storable = binary;
  std::erase(storable, '"');
  EXPECT_EQ(loaded[0], storable);
  EXPECT_EQ(loaded[1], longLine);
  EXPECT_EQ(rig.Read("QUORVEN.OLD"), CrLfLines(old));
}

TEST(SetupBadInput, UnreadableFileAndNameTakenByAPlainFile) {
  {
    SetupRig rig;  // a directory where the file should be: it cannot be read
    std::filesystem::create_directory(rig.home / "QUORVEN.CFG");
    EXPECT_EQ(rig.Run("", {{"Continue Y/n ?", "Y"}}), 200);
    EXPECT_TRUE(rig.ScreenShows("There was an undetermined error!"));
  }
  {
    SetupRig rig;
    rig.Write("ANSI", "a plain file");
    EXPECT_EQ(rig.Run("", {}), 200);
    EXPECT_EQ(rig.Read("ANSI"), "a plain file");
    // The screen says only that something failed; standard error gets which and why.
    EXPECT_NE(rig.failure.find("ANSI"), std::string::npos) << rig.failure;
    EXPECT_FALSE(rig.Exists("QUORVEN.CFG"));
    EXPECT_TRUE(rig.ScreenShows("There was an undetermined error!"));
  }
}

// Makes dir unwritable for this process: the immutable flag when running as root (who
// ignores permissions), else the permission bits.
bool MakeReadOnly(const std::filesystem::path& dir, bool on) {
  if (geteuid() != 0) return chmod(dir.c_str(), on ? 0555 : 0755) == 0;
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return ok;
}

// Read-only while it lives, so the directory can be removed whatever the test did.
struct ReadOnly {
  explicit ReadOnly(std::filesystem::path d) : dir(std::move(d)), made(MakeReadOnly(dir, true)) {}
  ~ReadOnly() { MakeReadOnly(dir, false); }
  std::filesystem::path dir;
  bool made;
};

TEST(SetupBadInput, ReadOnlyDirectory) {
  SetupRig rig;
  ReadOnly readOnly(rig.home);
  ASSERT_TRUE(readOnly.made) << "cannot make the directory read-only here";
  const int code = rig.Run("", {});
  EXPECT_EQ(code, 200);
  EXPECT_TRUE(rig.ScreenShows("There was an undetermined error!"));
  EXPECT_TRUE(std::filesystem::is_empty(rig.home));
}

TEST(SetupBadInput, UnwritableConfigurationEndsOnTheErrorScreen) {
  SetupRig rig;
  for (const char* dir : {"DATA", "ANSI", "BAT", "LOGS"}) {
    std::filesystem::create_directory(rig.home / dir);
  }
  // The sub-directories exist; the file itself cannot be created.
  ReadOnly readOnly(rig.home);
  ASSERT_TRUE(readOnly.made);
  std::vector<ScriptStep> enter;
  for (int i = 0; i < 16; ++i) enter.push_back({"", "\r"});  // 15 questions, one confirmed
  const int code = rig.Run("", enter);
  EXPECT_EQ(code, 200);
  EXPECT_FALSE(rig.Exists("QUORVEN.CFG"));
  EXPECT_FALSE(rig.Exists("QUORVEN.CFG.tmp"));
}

}  // namespace
}  // namespace quorven::setup
