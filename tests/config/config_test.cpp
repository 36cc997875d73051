// The configuration file: the value-reading rules, the array limit, the missing file,
// and the stored form of the system password.
#include "common/config.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/program_exit.h"
#include "common/text_file.h"
#include "tests/terminal/terminal_fixture.h"

namespace quorven::common {
namespace {

std::vector<std::string> Parse(std::string_view bytes, int capacity = 500) {
  std::vector<std::string> values;
  // EXPECT is used because a fatal ASSERT can only stand in a function returning void; after a
  // failure the values read so far are still returned and compared.
  EXPECT_TRUE(ParseConfigValues(bytes, capacity, values));
  return values;
}

// Position decides which setting a value belongs to, so an empty line has to yield an empty value.
// Blanks are dropped only in front: "   Sam Sysop  " keeps the two at its end. Byte 1A ends the
// file, and the "b" behind it is never read.
TEST(ConfigReader, ValueRules) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> values;
  } cases[] = {
      {"one per line", "a\r\nb\r\n", {"a", "b"}},
      {"leading blanks dropped", "   Sam Sysop  \r\n", {"Sam Sysop  "}},
      {"quotes removed", "\"Quoted\"\r\nnext\r\n", {"Quoted", "next"}},
      {"quoted keeps commas", "\"a,b\"\r\n", {"a,b"}},
      {"comma splits", "a,b\r\nc\r\n", {"a", "b", "c"}},
      {"empty line counts", "a\r\n\r\nc\r\n", {"a", "", "c"}},
      {"LF-only lines", "a\n\nc\n", {"a", "", "c"}},
      {"tabs dropped", "a\tb\r\n", {"ab"}},
      {"last line without end", "a\r\nb", {"a", "b"}},
      {"ctrl-z ends the file",
       "a\r\n\x1a"
       "b\r\n",
       {"a"}},
      {"empty file", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse(c.bytes), c.values) << c.name;
}

// What a save writes loads back on its own line as the value was: a comma, a tab, a
// line end or a leading quote (a hand-edited file's "Quoted, Sys", a converted older
// file's value) would otherwise end the value and move every later setting down.
TEST(ConfigWriter, EveryValueLoadsBackOnItsOwnLine) {
  struct Case {
    std::string value;
    std::string loaded;  // what the node reads back
    // False when storing loses a character inside the value, as with the quotes of "a, \"b\"",
    // which loads as "a, b". Lost leading blanks do not count: "  leading" comes back without them
    // and is still whole.
    bool whole;
  } cases[] = {
      {"Sam Sysop", "Sam Sysop", true},
      {"Quoted, Sys", "Quoted, Sys", true},
      {"\"Best\" files", "Best files", false},
      {"Main \"Board\"", "Main \"Board\"", true},
      {"tab\there", "tab\there", true},
      {"two\r\nlines", "two\r\nlines", true},
      {"  leading", "leading", true},
      {"trailing  ", "trailing  ", true},
      {"a, \"b\"", "a, b", false},
      {"stop\x1ahere", "stophere", false},
      {"", "", true},
  };
  std::string file;
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    // The values share one file image, so a value that split in two or vanished would shift those
    // behind it and fail the comparison.
    file += StoredValue(c.value) + "\r\n";
    expected.push_back(c.loaded);
    EXPECT_EQ(StoredWhole(c.value), c.whole) << c.value;
  }
  // The table ends with an empty value; a line after it proves that this one still takes up a
  // place.
  file += "last\r\n";
  expected.push_back("last");
  EXPECT_EQ(Parse(file), expected);
}

TEST(ConfigReader, SeventeenthAndEighteenthLinesAreRead) {
  std::string bytes;
  for (int i = 1; i <= 18; ++i) bytes += "v" + std::to_string(i) + "\r\n";
  const auto values = Parse(bytes);
  ASSERT_EQ(values.size(), 18u);
  EXPECT_EQ(values[16], "v17");
  EXPECT_EQ(values[17], "v18");
}

TEST(ConfigReader, GarbageAndHugeLinesLoadByTheRules) {
  std::string garbage;
  // 37 is odd, so the sum passes through all 256 byte values before it repeats, and 4096 steps
  // produce each of them 16 times, with quotes, commas, line ends and 1A included.
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 37 + 11) % 256);
  std::vector<std::string> values;
  ParseConfigValues(garbage, 500, values);  // may hit the limit; must not crash
  const std::string huge(100 * 1024, 'x');
  const auto big = Parse(huge + "\r\nshort\r\n");
  ASSERT_EQ(big.size(), 2u);
  EXPECT_EQ(big[0].size(), huge.size());
}

TEST(ConfigReader, MoreValuesThanTheArrayHoldsIsAnError) {
  std::string bytes;
  for (int i = 0; i < 500; ++i) bytes += "x\r\n";
  std::vector<std::string> values;
  EXPECT_TRUE(ParseConfigValues(bytes, 500, values));
  // The limit is inclusive: 500 values fit a capacity of 500, and the 501st turns the result
  // false.
  EXPECT_FALSE(ParseConfigValues(bytes + "x\r\n", 500, values));
}

class LoadConfigTest : public ::testing::Test {
 protected:
  static std::filesystem::path MakeHome() {
    // mkdtemp writes the final name over the X characters, so the pattern must be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/quorven-cfg-XXXXXX";
    return mkdtemp(pattern);
  }
  ~LoadConfigTest() override { std::filesystem::remove_all(home_); }
  // The exit code LoadConfig ends the program with, or -1 when it returns.
  int LoadExitCode(ConfigLines& lines) {
    try {
      LoadConfig(term_, "QUORVEN.CFG", lines);
    } catch (const ProgramExit& e) {
      return e.code;
    }
    return -1;
  }
  void Write(const std::string& name, const std::string& bytes) {
    // Binary mode keeps CR LF as given, and the temporary stream closes at the end of the
    // statement, so the bytes are on disk before a load.
    std::ofstream(home_ / name, std::ios::binary) << bytes;
  }
  // Members are built in the order of declaration: term_ takes clock_, screen_, keys_ and home_,
  // and keys_ takes console_, so these have to stay above their users.
  std::filesystem::path home_ = MakeHome();
  host::VirtualClock clock_;
  host::FakeConsole console_;
  host::ScreenBuffer screen_;
  KeyRouter keys_{console_};
  Terminal term_{clock_, screen_, nullptr, keys_, nullptr, home_};
  host::SystemFileSystem files_;
};

TEST_F(LoadConfigTest, ReadsLinesIntoEntries) {
  Write("QUORVEN.CFG", "Sam\r\n  Board\r\n\r\n2\r\n");
  ConfigLines lines;
  // The lower-case name must find the upper-case file on disk.
  LoadConfig(term_, "quorven.cfg", lines);
  EXPECT_EQ(lines[1], "Sam");
  EXPECT_EQ(lines[2], "Board");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "2");
  EXPECT_EQ(lines[9], "");
}

TEST_F(LoadConfigTest, MissingFileShowsNoticeAndEndsWith200) {
  ConfigLines lines;
  EXPECT_EQ(LoadExitCode(lines), 200);
  EXPECT_NE(screen_.Text().find("Config file is missing.."), std::string::npos);
  EXPECT_EQ(clock_.NowMs(), 2000);
}

TEST_F(LoadConfigTest, TooManyLinesPrintsTheErrorAndEndsWith200) {
  std::string bytes;
  for (int i = 0; i < 501; ++i) bytes += "x\r\n";
  Write("QUORVEN.CFG", bytes);
  ConfigLines lines;
  EXPECT_EQ(LoadExitCode(lines), 200);
  EXPECT_NE(screen_.Text().find("There has been an error,#9"), std::string::npos);
  EXPECT_EQ(lines[1], "");  // nothing read so far is used
}

TEST_F(LoadConfigTest, PasswordRoundTripStoresOnlyAVerifier) {
  Write("QUORVEN.CFG", "Sam\r\nBoard\r\n\r\n1\r\n38400\r\n4\r\n10\r\n120\r\nplainold\r\n");
  ConfigLines lines;
  LoadConfig(term_, "QUORVEN.CFG", lines);
  EXPECT_TRUE(CheckPassword(lines, "plainold"));  // an older plain-text line is accepted
  EXPECT_FALSE(CheckPassword(lines, "PLAINOLD"));
  // Nine lines were loaded but 17 are asked for, and the file comes back with 17.
  SaveConfig(files_, term_, "QUORVEN.CFG", lines, 17);
  const auto saved = ReadTextLines(home_ / "QUORVEN.CFG");
  ASSERT_EQ(saved.size(), 17u);
  // $y$ is the prefix of a yescrypt hash, so saving has replaced the older plain text even though
  // no new password was set.
  EXPECT_EQ(saved[8].rfind("$y$", 0), 0u);
  EXPECT_EQ(ReadFileBytes(home_ / "QUORVEN.CFG").find("plainold"), std::string::npos);

  SetPassword(lines, "n3w pass");
  SaveConfig(files_, term_, "QUORVEN.CFG", lines, 16);
  ConfigLines reloaded;
  LoadConfig(term_, "QUORVEN.CFG", reloaded);
  EXPECT_EQ(reloaded[9].rfind("$y$", 0), 0u);
  // A comma would end the value early and quotes could be removed on loading, so a stored verifier
  // containing them might not come back intact.
  EXPECT_EQ(reloaded[9].find_first_of(", \""), std::string::npos);
  EXPECT_TRUE(CheckPassword(reloaded, "n3w pass"));
  EXPECT_FALSE(CheckPassword(reloaded, "n3w pas"));
  EXPECT_FALSE(CheckPassword(reloaded, ""));
}

// Since a plain-text line is accepted as it stands, an empty line could match an empty answer by
// simple comparison; it has to be refused separately. Setting an empty password leaves the line
// empty and so keeps that state.
TEST(Password, EmptyLineMatchesNothing) {
  ConfigLines lines;
  EXPECT_FALSE(CheckPassword(lines, ""));
  EXPECT_FALSE(CheckPassword(lines, "x"));
  SetPassword(lines, "");
  EXPECT_EQ(lines[9], "");
}

}  // namespace
}  // namespace quorven::common
