// The demo installation's batch files, run by the real /bin/sh with a file as the
// caller: each greets by the configured name, shows its node and speed, reads a line
// and returns; the caller's line is only ever printed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

// Each test gets a temporary home directory, and Run copies one script from the source tree into
// it and executes it there. Standard input and output are plain files, so the caller's side is
// fixed before the child starts and its output is read back once it has ended. SetUp has to make
// the home before WriteConfig or Run uses it. A configuration must be written before Run, which
// starts the child in that same directory.
extern char** environ;

namespace quorven::caller_test {
namespace {

namespace fs = std::filesystem;

const fs::path kDemoBat = fs::path(QUORVEN_SOURCE_DIR) / "examples" / "demo" / "BAT";

// A path that cannot be opened gives an empty string rather than an error.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class DemoBatch : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quorven-demo-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and pattern holds
    // the real directory name afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    fs::create_directory(home_ / "BAT");
  }
  void TearDown() override { fs::remove_all(home_); }

  // Every value gets its own line ending in CR LF. The tests look for the name directly followed
  // by "!", so a script that kept the CR would fail them.
  void WriteConfig(const std::string& name, const std::vector<std::string>& lines) {
    std::ofstream out(home_ / name, std::ios::binary);
    for (const auto& l : lines) out << l << "\r\n";
  }

  // Runs BAT/<script> node speed in home with input as its standard input; returns
  // what it printed.
  std::string Run(const std::string& script, const std::string& node, const std::string& speed,
                  const std::string& input) {
    fs::copy_file(kDemoBat / script, home_ / "BAT" / script, fs::copy_options::overwrite_existing);
    // The temporary stream closes at the end of this statement, so the input is on disk before the
    // child opens it.
    std::ofstream(home_ / "input", std::ios::binary) << input;
    const std::string in = (home_ / "input").string();
    const std::string out = (home_ / "output").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    // O_TRUNC matters when one test calls Run twice: the rest of a longer first output would
    // otherwise remain behind the second.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string dir = home_.string();
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    const std::string scriptPath = (home_ / "BAT" / script).string();
    // argv points into these strings, so words must stay unchanged until the spawn. Naming /bin/sh
    // runs the script whatever its permissions are.
    std::vector<std::string> words = {"/bin/sh", scriptPath, node, speed};
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << script;
    return Slurp(out);
  }

  fs::path home_;
};

TEST_F(DemoBatch, EachGreetsByTheConfiguredNameAndShowsNodeAndSpeed) {
  WriteConfig("QUORVEN.CFG", {"Sam", "Night Owl", "", "1", "38400", "4", "10", "120", "pw",
                              "Owl One", "Owl Two", "ATZ", "ATA", "ATH0", "ATH1", "Owl Door"});
  struct Case {
    const char* script;
    const char* name;
  } cases[] = {{"BBS1.BAT", "Owl One"},
               {"BBS2.BAT", "Owl Two"},
               {"DOOR.BAT", "Owl Door"},
               {"KEYWORD.BAT", "Night Owl"}};
  for (const auto& c : cases) {
    const std::string out = Run(c.script, "1", "2400", "hello there\n");
    EXPECT_NE(out.find("Welcome to " + std::string(c.name) + "!"), std::string::npos) << out;
    EXPECT_NE(out.find("Node 1, connected at 2400 bit/s."), std::string::npos) << out;
    EXPECT_NE(out.find("You typed: hello there"), std::string::npos) << out;
  }
}

TEST_F(DemoBatch, ConsoleLogonAndASecondNodeWithItsOwnConfiguration) {
  WriteConfig("NODE2.CFG",
              {"Sam", "Node Two Board", "", "2", "2400", "4", "10", "120", "pw", "Two One"});
  // Speed 0 means a logon at the console. Only NODE2.CFG exists here, so the name has to come from
  // the file of node 2.
  const std::string console = Run("BBS1.BAT", "2", "0", "x\n");
  EXPECT_NE(console.find("Welcome to Two One!"), std::string::npos) << console;
  EXPECT_NE(console.find("Node 2, at the console."), std::string::npos) << console;
}

TEST_F(DemoBatch, WithoutAConfigurationAFixedNameAndTheCallersLineIsOnlyPrinted) {
  // If the script evaluated the line, either form would create its file in home, the child's
  // working directory.
  const std::string out = Run("BBS2.BAT", "1", "9600", "$(touch PWNED) `touch PWNED2`\n");
  EXPECT_NE(out.find("Welcome to the second demo board!"), std::string::npos) << out;
  EXPECT_NE(out.find("You typed: $(touch PWNED) `touch PWNED2`"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(home_ / "PWNED"));
  EXPECT_FALSE(fs::exists(home_ / "PWNED2"));
  // A caller who is gone (end of input) ends the batch file quietly.
  const std::string gone = Run("DOOR.BAT", "1", "9600", "");
  EXPECT_EQ(gone.find("You typed:"), std::string::npos) << gone;
}

TEST_F(DemoBatch, BatchFilesAreExecutableAndUseLineFeeds) {
  for (const char* script : {"BBS1.BAT", "BBS2.BAT", "DOOR.BAT", "KEYWORD.BAT"}) {
    const auto perms = fs::status(kDemoBat / script).permissions();
    EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none) << script;
    // /bin/sh would treat a CR at the end of a line as part of the command.
    EXPECT_EQ(Slurp(kDemoBat / script).find('\r'), std::string::npos) << script;
  }
}

}  // namespace
}  // namespace quorven::caller_test
