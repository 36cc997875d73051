// A new installation: the command line, the sub-directories, the fifteen questions with
// their limits, defaults and checks, the file written, the closing texts and the usage.
#include <gtest/gtest.h>

#include <map>

#include "common/config.h"
#include "common/text_file.h"
#include "setup/command_line.h"
#include "setup/questions.h"
#include "tests/setup/setup_rig.h"

namespace quorven::setup {
namespace {

using sim::ScriptStep;
using testing::CrLfLines;
using testing::SetupRig;

constexpr const char* kPrompts[] = {
    "Please enter your name:",
    "Please enter your PRIMARY BBS's name:",
    "Please enter your modems COM Port:",
    "Please enter your modems MAX baud rate:",
    "Please enter your modems IRQ or press return",
    "How long until screen saver takes over?",
    "How long until user times out?  (In seconds)",
    "Select a password:",
    "Confirm password:",
    "What is your Secondary BBS's name?:",
    "What is your modem's INIT string?:",
    "What is your modem's ANSWER string?:",
    "What is your modem's HANGUP string?:",
    "What is your modem's OFFHOOK string?:",
    "What will the name of DOOR.BAT be show as? (ie. Modem Test)",
};
// Kept out of kPrompts because it is no question: Dialogue adds it after the loop, with a blank as
// the key that ends the run.
constexpr const char* kMayRun = "Quorven now may be run..";
// This text and the next must match their entries in kPrompts letter for letter, since Dialogue
// finds the password's steps by comparing strings.
constexpr const char* kSelect = "Select a password:";
constexpr const char* kConfirm = "Confirm password:";

// Enter at every question, except the prompts given, whose steps replace it (the
// password's steps replace both of its questions), then a key at the end.
std::vector<ScriptStep> Dialogue(const std::map<std::string, std::vector<ScriptStep>>& answers) {
  std::vector<ScriptStep> steps;
  for (const char* prompt : kPrompts) {
    // Steps given for kSelect already hold their own confirmations. Without this skip one more
    // confirmation with a plain Enter would follow them in the script.
    if (std::string(prompt) == kConfirm && answers.contains(kSelect)) continue;
    // The loop looks up prompts, not answers, so steps filed under a text that is not in kPrompts
    // never get into the script.
    const auto it = answers.find(prompt);
    if (it == answers.end()) {
      steps.push_back({prompt, "\r"});
    } else {
      // One prompt may bring several steps, as when a refused baud rate makes the question come
      // back.
      steps.insert(steps.end(), it->second.begin(), it->second.end());
    }
  }
  steps.push_back({kMayRun, " "});
  return steps;
}

// A file that cannot be opened reads as empty text. Most callers use at(), so a missing or short
// file ends the test with an exception instead of a read past the vector.
std::vector<std::string> SavedLines(const SetupRig& rig, const std::string& name) {
  return common::SplitLines(rig.Read(name));
}

// Fifteen questions make sixteen lines: the two password questions share one line, the third line
// stays empty and the tenth repeats the primary board's name, so 15 - 1 + 2 = 16.
const std::vector<std::string> kEnterEverywhere = {
    "", "", "", "", "38400", "", "10", "120", "", "", "", "ATZ", "ATA", "ATH0", "ATH1", "Door"};

// Calls the parser alone, without a rig. The cases pin down that names are put in upper case, that
// .CFG is added where it is lacking, that leading blanks do not count, that FOO falls back to
// QUORVEN.CFG and that a request for the usage leaves the name empty.
TEST(SetupCommandLine, NamesTheConfigurationFile) {
  struct Case {
    const char* tail;
    bool usage;
    const char* name;
  } cases[] = {
      {"", false, "QUORVEN.CFG"},
      {"NODE3", false, "NODE3.CFG"},
      {"node3.cfg", false, "NODE3.CFG"},
      {"NODE3.CFG", false, "NODE3.CFG"},
      {"FOO", false, "QUORVEN.CFG"},
      {"quorven.cfg", false, "QUORVEN.CFG"},
      {"   node2", false, "NODE2.CFG"},
      {"/?", true, ""},
      {"?", true, ""},
      {" /?", true, ""},
  };
  for (const auto& c : cases) {
    const SetupCommand command = ParseSetupCommandLine(c.tail);
    EXPECT_EQ(command.usage, c.usage) << c.tail;
    EXPECT_EQ(command.configName, c.name) << c.tail;
  }
}

// A name with a directory could only fail at the save after the last question: it is
// refused before the first one, nothing created, with the reason on screen and for
// standard error.
TEST(SetupCommandLine, NameWithADirectoryIsRefusedBeforeAnyQuestion) {
  for (const char* tail : {"NODE2/X", "node2\\x.cfg", "NODE/../../ELSEWHERE"}) {
    SetupRig rig;
    EXPECT_EQ(rig.Run(tail, Dialogue({})), 200) << tail;
    // A full dialogue is on offer, so a count of 0 shows that no question was answered, not that
    // the script had nothing to give.
    EXPECT_EQ(rig.stepsTaken, 0u) << tail;
    EXPECT_TRUE(std::filesystem::is_empty(rig.home)) << tail;
    // The message holds the name as parsed, not the tail as typed, so the expected text is built
    // from the parser's result.
    const std::string name = ParseSetupCommandLine(tail).configName;
    EXPECT_TRUE(rig.ScreenShows(name + " names a directory (a / or \\ in it)"))
        << rig.screen.Text();
    EXPECT_NE(rig.failure.find(name + " names a directory"), std::string::npos) << rig.failure;
  }
  EXPECT_TRUE(IsPlainFileName("NODE2.CFG"));
}

TEST(SetupNewInstallation, EnterAtEveryQuestionWritesTheDefaults) {
  SetupRig rig;
  EXPECT_EQ(rig.Run("", Dialogue({})), 0);
  EXPECT_TRUE(rig.scriptFinished);
  // Compares the whole file byte for byte, including the CR LF after the last line.
  EXPECT_EQ(rig.Read("QUORVEN.CFG"), CrLfLines(kEnterEverywhere));
  for (const char* dir : {"DATA", "ANSI", "BAT", "LOGS"}) {
    EXPECT_TRUE(std::filesystem::is_directory(rig.home / dir)) << dir;
  }
  EXPECT_FALSE(rig.Exists("QUORVEN.OLD"));
}

TEST(SetupNewInstallation, AnswersGoToTheirLines) {
  SetupRig rig;
  const auto steps = Dialogue({
      {kPrompts[0], {{kPrompts[0], "Sam Sysop\r"}}},
      {kPrompts[1], {{kPrompts[1], "Harbour Light\r"}}},
      {kPrompts[2], {{kPrompts[2], "2\r"}}},
      {kPrompts[3], {{kPrompts[3], "57600\r"}}},
      {kPrompts[5], {{kPrompts[5], "5\r"}}},
      {kPrompts[6], {{kPrompts[6], "300\r"}}},
      {kSelect, {{kSelect, "secret\r"}, {kConfirm, "secret\r"}}},
      {kPrompts[9], {{kPrompts[9], "Second Board\r"}}},
      {kPrompts[10], {{kPrompts[10], "AT&F1\r"}}},
      {kPrompts[14], {{kPrompts[14], "Modem Test\r"}}},
  });
  EXPECT_EQ(rig.Run("node2", steps), 0);
  EXPECT_TRUE(rig.scriptFinished);
  common::ConfigLines lines;
  const auto saved = SavedLines(rig, "NODE2.CFG");
  ASSERT_EQ(saved.size(), 16u);
  // The password check takes the lines by number, so saved[0] goes to lines[1]. The size was
  // asserted above, which keeps the numbers within 1 to 16.
  for (size_t i = 0; i < saved.size(); ++i) lines[static_cast<int>(i) + 1] = saved[i];
  // The ninth entry is copied from the saved file, so this comparison proves nothing about it; the
  // two password checks after it do. The interrupt was left at Enter and comes out as 3 because
  // the port is 2.
  const std::vector<std::string> expected = {"Sam Sysop",
                                             "Harbour Light",
                                             "",
                                             "2",
                                             "57600",
                                             "3",
                                             "5",
                                             "300",
                                             lines[9],
                                             "Harbour Light",
                                             "Second Board",
                                             "AT&F1",
                                             "ATA",
                                             "ATH0",
                                             "ATH1",
                                             "Modem Test"};
  EXPECT_EQ(saved, expected);
  EXPECT_TRUE(common::IsPasswordVerifier(lines[9]));
  EXPECT_TRUE(common::CheckPassword(lines, "secret"));
  // The password must not stand in clear text on the screen the run ends with.
  EXPECT_EQ(rig.screen.Text().find("secret"), std::string::npos);
}

// 115200 is taken and 230400 is asked again. Zero, a negative number and plain letters are not
// asked again but become 38400, while 2400x is saved just as typed.
TEST(SetupNewInstallation, BaudRateAboveTheLimitIsAskedAgain) {
  struct Case {
    std::vector<const char*> answers;
    const char* saved;
  } cases[] = {
      {{"230400\r", "115200\r"}, "115200"},
      {{"999999\r", "230400\r", "\r"}, "38400"},
      {{"0\r"}, "38400"},
      {{"abc\r"}, "38400"},
      {{"-5\r"}, "38400"},
      {{"2400x\r"}, "2400x"},
  };
  for (const auto& c : cases) {
    std::vector<ScriptStep> baud;
    // Each answer is a step of its own waiting for the same prompt, so 999999, 230400 and Enter
    // need the question three times.
    for (const char* a : c.answers) baud.push_back({kPrompts[3], a});
    SetupRig rig;
    EXPECT_EQ(rig.Run("", Dialogue({{kPrompts[3], baud}})), 0);
    // Unused steps would mean that the question did not come back as often as the case expects.
    EXPECT_TRUE(rig.scriptFinished) << c.answers[0];
    EXPECT_EQ(SavedLines(rig, "QUORVEN.CFG").at(4), c.saved) << c.answers[0];
  }
}

// An empty interrupt answer is filled in from the port: 4 for ports 1 and 3, 3 for ports 2 and 4,
// and nothing for port 5 or no port. A typed interrupt wins, as 7 does on port 1.
TEST(SetupNewInstallation, InterruptLineFollowsThePort) {
  struct Case {
    const char* port;
    const char* irq;
    const char* saved;
  } cases[] = {{"1\r", "\r", "4"}, {"2\r", "\r", "3"}, {"3\r", "\r", "4"}, {"4\r", "\r", "3"},
               {"5\r", "\r", ""},  {"\r", "\r", ""},   {"1\r", "7\r", "7"}};
  for (const auto& c : cases) {
    SetupRig rig;
    EXPECT_EQ(rig.Run("", Dialogue({{kPrompts[2], {{kPrompts[2], c.port}}},
                                    {kPrompts[4], {{kPrompts[4], c.irq}}}})),
              0);
    EXPECT_EQ(SavedLines(rig, "QUORVEN.CFG").at(5), c.saved) << c.port << c.irq;
  }
}

// An answer of 0 and one that is no number end the same way, with the value that Enter alone would
// have given.
TEST(SetupNewInstallation, TimesBelowOneBecomeTheirDefaults) {
  SetupRig rig;
  EXPECT_EQ(rig.Run("", Dialogue({{kPrompts[5], {{kPrompts[5], "0\r"}}},
                                  {kPrompts[6], {{kPrompts[6], "x\r"}}}})),
            0);
  const auto saved = SavedLines(rig, "QUORVEN.CFG");
  EXPECT_EQ(saved.at(6), "10");
  EXPECT_EQ(saved.at(7), "120");
}

// The first pair, one and two, does not match, so both questions must come again; the second pair
// matches. Only a run that asks all four uses up the script.
TEST(SetupNewInstallation, DifferentPasswordsRepeatBothQuestions) {
  SetupRig rig;
  EXPECT_EQ(rig.Run("", Dialogue({{kSelect,
                                   {{kSelect, "one\r"},
                                    {kConfirm, "two\r"},
                                    {kSelect, "two\r"},
                                    {kConfirm, "two\r"}}}})),
            0);
  EXPECT_TRUE(rig.scriptFinished);
  common::ConfigLines lines;
  lines[9] = SavedLines(rig, "QUORVEN.CFG").at(8);
  EXPECT_TRUE(common::CheckPassword(lines, "two"));
  // The word from the first round must not be what was saved.
  EXPECT_FALSE(common::CheckPassword(lines, "one"));
}

// The cases put the limits at 20 keys for the name, 1 for the port, 10 for the INIT string and 6
// for the ANSWER string.
TEST(SetupNewInstallation, LongestAnswersAreKept) {
  // Each field takes its longest answer; one more key ends the entry (the rest of the
  // keys then go to nothing, since the next question discards a waiting key first).
  struct Case {
    int prompt;
    const char* typed;
    // Counts lines of the saved file from 0 and is not the prompt's index: prompt 10 is saved at
    // 11, for example.
    size_t line;
    const char* saved;
  } cases[] = {
      {0, "abcdefghijklmnopqrstu", 0, "abcdefghijklmnopqrst"},
      {2, "12", 3, "1"},
      {10, "ATZ1234567X", 11, "ATZ1234567"},
      {11, "ATA123X", 12, "ATA123"},
  };
  for (const auto& c : cases) {
    SetupRig rig;
    EXPECT_EQ(rig.Run("", Dialogue({{kPrompts[c.prompt], {{kPrompts[c.prompt], c.typed}}}})), 0);
    EXPECT_EQ(SavedLines(rig, "QUORVEN.CFG").at(c.line), c.saved) << c.typed;
  }
}

TEST(SetupNewInstallation, RefusedCharactersNeverReachTheFile) {
  // A comma, a double quote or a leading blank would not read back; every other answer
  // loads back exactly as it was saved.
  SetupRig rig;
  EXPECT_EQ(rig.Run("", Dialogue({{kPrompts[0], {{kPrompts[0], " Smith, \"J\"\r"}}},
                                  {kPrompts[1], {{kPrompts[1], "The \x84rger Board!\r"}}}})),
            0);
  // The four are the leading blank, the comma and the two double quotes. The blank after the comma
  // is accepted, which is why Smith J keeps its space.
  EXPECT_GE(rig.speaker.notes.size(), 4u);  // one beep for each refused key
  common::ConfigLines loaded;
  // Reads the file back with the shared loader, so the test covers what a reader of the file gets
  // and not just the bytes written.
  common::LoadConfig(rig.term, "QUORVEN.CFG", loaded);
  EXPECT_EQ(loaded[1], "Smith J");
  EXPECT_EQ(loaded[2], "The \x84rger Board!");
  const auto saved = SavedLines(rig, "QUORVEN.CFG");
  for (int n = 1; n <= 16; ++n) EXPECT_EQ(loaded[n], saved.at(static_cast<size_t>(n - 1))) << n;
}

TEST(SetupNewInstallation, ExistingSubdirectoriesAreNoError) {
  SetupRig rig;
  // Writing this file also creates DATA, so all four sub-directories are there before the run, one
  // of them in lower case.
  rig.Write("DATA/KEEP.TXT", "kept");
  std::filesystem::create_directory(rig.home / "ansi");  // any case counts
  std::filesystem::create_directory(rig.home / "BAT");
  std::filesystem::create_directory(rig.home / "LOGS");
  EXPECT_EQ(rig.Run("", Dialogue({})), 0);
  EXPECT_EQ(rig.Read("DATA/KEEP.TXT"), "kept");
  EXPECT_FALSE(rig.Exists("ANSI"));  // not made a second time in upper case
  EXPECT_TRUE(rig.Exists("QUORVEN.CFG"));
}

TEST(SetupNewInstallation, ClosingTextsAndStatusMarks) {
  SetupRig rig;
  EXPECT_EQ(rig.Run("", Dialogue({})), 0);
  EXPECT_EQ(rig.Row(15), "SETUP is now complete.");
  EXPECT_EQ(rig.screen.At(15, 1).attr, host::MakeAttr(14, 1));
  EXPECT_EQ(rig.Row(16), "Please ensure you move any additional files to the appropriate");
  EXPECT_EQ(rig.Row(21), "Your old QUORVEN.CFG was saved as QUORVEN.OLD");
  EXPECT_EQ(rig.screen.At(21, 1).attr, host::MakeAttr(15, 0));
  EXPECT_EQ(rig.Row(22), "Quorven now may be run..");
  EXPECT_EQ(rig.screen.At(22, 1).attr, host::MakeAttr(14, 1));
  // One mark for each of the four steps on the status screen; 251 is the root sign of code page
  // 437, which serves as a check mark.
  for (int row = 11; row <= 14; ++row) EXPECT_EQ(rig.screen.At(row, 18).ch, 251) << row;
}

TEST(SetupUsage, ShowsTheLogoAndTheTextAndChangesNothing) {
  SetupRig rig;
  // The script is empty, so the usage has to come up and the program has to end without a key.
  EXPECT_EQ(rig.Run("/?", {}), 0);
  EXPECT_EQ(rig.Row(8), "Useage: SETUP Filename");
  EXPECT_EQ(rig.Row(9), "Where:  Filename is either QUORVEN.CFG or NODEx.CFG");
  EXPECT_EQ(rig.Row(10), "SETUP will default to QUORVEN.CFG if commandline is not entered");
  EXPECT_EQ(rig.screen.At(1, 3).attr, host::MakeAttr(9, 0));    // the blocks
  EXPECT_EQ(rig.screen.At(3, 14).attr, host::MakeAttr(14, 0));  // the lettering
  // Not even the sub-directories may be made.
  EXPECT_TRUE(std::filesystem::is_empty(rig.home));
}

}  // namespace
}  // namespace quorven::setup
