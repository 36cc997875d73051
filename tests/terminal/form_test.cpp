// The form: fields drawn at their places for the console and a calling sysop alike, the
// key that selects a field, an entry edited with its default, passwords kept as
// verifiers, rules that change an answer or ask again, and confirmed entries.
#include "common/form.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "tests/sim/key_script.h"
#include "tests/terminal/terminal_fixture.h"

namespace quorven::common {
namespace {

using testing::Path;
using testing::TerminalFixture;

// Draws, finds and edits the fields of a form over a ConfigLines object, on a terminal that is
// either the local console or a calling sysop. FormField ties a key and a place on the screen to
// one configuration line, and its FieldSpec says how the entry is typed. Edit starts from the
// stored value, while Ask repeats its question until a rule accepts the answer or a confirmation
// matches. Keys are lined up before the call, because Edit and Ask return only when the entry is
// finished.
constexpr FieldSpec kChange{.prompt = "Change to: ",
                            .fieldColours = {13, 1},
                            .maxLength = 10,
                            .refused = kConfigValueRefusals};
constexpr FieldSpec kSecret{.prompt = "Change to: ",
                            .fieldColours = {13, 1},
                            .maxLength = 20,
                            .masked = true,
                            .refused = kConfigValueRefusals};

// Field R has no row, so Draw leaves it out, but its key still finds it.
const FormField kFields[] = {
    {.key = 'A', .row = 4, .label = "Name: ", .line = cfg::kSysopName, .input = kChange},
    {.key = 'H',
     .row = 6,
     .label = "Timeout:",
     .suffix = " Seconds",
     .line = cfg::kUserTimeout,
     .input = kChange},
    {.key = 'I',
     .row = 7,
     .label = "KeyWord: ",
     .line = cfg::kSystemPassword,
     .input = kSecret,
     .store = FieldStore::kPassword},
    {.key = 'R', .label = "hidden", .line = cfg::kDoorName, .input = kChange},
};

std::uint8_t Attr(int fg, int bg) {
  return host::MakeAttr(fg, bg);
}

TEST(Form, DrawsEveryFieldWithARowInItsColours) {
  TerminalFixture f(Path::kOffline);
  ConfigLines lines;
  lines[cfg::kSysopName] = "A name longer than ten";
  lines[cfg::kUserTimeout] = "120";
  SetPassword(lines, "pw");
  lines[cfg::kDoorName] = "Door";
  Form form(f.term, kFields);
  form.Draw(lines);
  // The key stands in column 2, the label in column 5 and the value in column 19. The limit of 10
  // characters leaves "A name lon", which ends in column 28, so column 29 must be blank.
  EXPECT_EQ(f.screen.RowText(4), " A) Name:         A name lon");  // cut to the field
  EXPECT_EQ(f.screen.RowText(6), " H) Timeout:      120 Seconds");
  // Eight stars stand for a two-letter password, so the display does not give away its length.
  EXPECT_EQ(f.screen.RowText(7), " I) KeyWord:      ********");
  EXPECT_EQ(f.screen.Text().find("hidden"), std::string::npos);
  EXPECT_EQ(f.screen.At(4, 2).attr, Attr(14, 0));
  EXPECT_EQ(f.screen.At(4, 5).attr, Attr(13, 0));
  EXPECT_EQ(f.screen.At(4, 19).attr, Attr(11, 0));
  // "120" fills columns 19 to 21 and the suffix begins with a space, so column 23 holds the S of
  // "Seconds".
  EXPECT_EQ(f.screen.At(6, 23).attr, Attr(13, 0));  // the suffix in the label colours
  EXPECT_EQ(f.screen.At(4, 29).ch, ' ');

  lines[cfg::kSystemPassword].clear();
  // A fresh screen is used, so stars from the first drawing cannot be mistaken for new ones.
  TerminalFixture g(Path::kOffline);
  Form(g.term, kFields).Draw(lines);
  EXPECT_EQ(g.screen.RowText(7), " I) KeyWord:");
}

TEST(Form, CallingSysopSeesTheFieldsAtTheirPlaces) {
  TerminalFixture f(Path::kAnsiCaller);
  ConfigLines lines;
  lines[cfg::kSysopName] = "Bob";
  Form form(f.term, std::span(kFields).first(1));
  form.Draw(lines);
  // Each part is sent with its own cursor position and colour. Attributes 14, 13 and 11 become
  // bright ANSI 33, 35 and 36, as the two schemes number red and blue the other way round.
  EXPECT_EQ(f.Sent(),
            "\x1b[4;2H\x1b[1;33mA) "
            "\x1b[4;5H\x1b[1;35mName: "
            "\x1b[4;19H\x1b[1;36mBob\r\n\r");
}

TEST(Form, ControlBytesOfAValueShowAsQuestionMarksAtBothEnds) {
  TerminalFixture f(Path::kAnsiCaller);
  ConfigLines lines;
  // Three of the seven bytes are control bytes: escape, delete and bell. Each becomes one question
  // mark, so the width stays the same.
  lines[cfg::kSysopName] = std::string("a\x1b[2J\x7f\a", 7);
  Form(f.term, std::span(kFields).first(1)).Draw(lines);
  EXPECT_EQ(f.screen.RowText(4), " A) Name:         a?[2J??");
  const std::string sent = f.Sent();
  EXPECT_NE(sent.find("a?[2J??"), std::string::npos) << sent;
  // Sent as it is stored, this value would clear the caller's screen.
  EXPECT_EQ(sent.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(lines[cfg::kSysopName].size(), 7u);  // the value itself is unchanged
}

TEST(Form, FindsAFieldByItsKeyOnly) {
  TerminalFixture f;
  Form form(f.term, kFields);
  ASSERT_NE(form.Find("R"), nullptr);
  EXPECT_EQ(form.Find("R")->line, cfg::kDoorName);
  EXPECT_EQ(form.Find("A")->line, cfg::kSysopName);
  // Find compares exactly one character and does not fold case; longer and empty strings find
  // nothing.
  EXPECT_EQ(form.Find("a"), nullptr);  // the caller upper-cases
  EXPECT_EQ(form.Find("AB"), nullptr);
  EXPECT_EQ(form.Find(""), nullptr);
  EXPECT_EQ(form.Find("Q"), nullptr);
}

struct EditCase {
  const char* name;
  const char* keys;
  const char* result;
};

TEST(Form, EditTakesTheValueAsDefault) {
  const EditCase cases[] = {
      {"enter keeps the value", "\r", "Bob"},
      {"escape empties it", "\x1b", ""},
      {"typed text replaces it", "Al\r", "Al"},
      {"refused characters are not stored", "A,\"l\r", "Al"},
  };
  for (const auto& c : cases) {
    TerminalFixture f;
    ConfigLines lines;
    lines[cfg::kSysopName] = "Bob";
    // The keys must be scheduled first, since Edit does not return until it has read them.
    f.TypeLater(c.keys);
    Form form(f.term, kFields);
    form.Edit(*form.Find("A"), lines);
    EXPECT_EQ(lines[cfg::kSysopName], c.result) << c.name;
  }
}

TEST(Form, PasswordEditKeepsReplacesOrRemovesTheVerifier) {
  ConfigLines lines;
  SetPassword(lines, "old");
  const std::string stored = lines[cfg::kSystemPassword];
  struct Case {
    const char* keys;
    const char* accepted;  // nullptr: no password set
    bool unchanged;
  } cases[] = {{"\r", "old", true}, {"new\r", "new", false}, {"\x1b", nullptr, false}};
  for (const auto& c : cases) {
    TerminalFixture f;
    // Each case starts from a copy that still holds the password "old", so one case cannot affect
    // the next.
    ConfigLines edited = lines;
    f.TypeLater(c.keys);
    Form form(f.term, kFields);
    form.Edit(*form.Find("I"), edited);
    const std::string& now = edited[cfg::kSystemPassword];
    // Enter must leave the stored text identical, not replace it with another verifier of the same
    // password.
    EXPECT_EQ(now == stored, c.unchanged) << c.keys;
    if (c.accepted == nullptr) {
      EXPECT_TRUE(now.empty());
    } else {
      EXPECT_TRUE(IsPasswordVerifier(now));
      EXPECT_TRUE(CheckPassword(edited, c.accepted));
    }
    EXPECT_EQ(f.screen.Text().find("new"), std::string::npos);  // masked
  }
}

// A rule may change the answer as well as judge it: an empty one becomes "50" and passes, while
// "500" is refused.
bool AtMostHundred(std::string& answer, const ConfigLines&) {
  if (answer.empty()) answer = "50";
  return NumericValue(answer) <= 100;
}

TEST(Form, AskRunsTheRuleUntilItAccepts) {
  TerminalFixture f;
  ConfigLines lines;
  const FormField field{.line = cfg::kUserTimeout,
                        .input = {.prompt = "How long?", .maxLength = 3},
                        .rule = AtMostHundred};
  // The script answers the prompt twice. "500" fits in three characters but breaks the rule, and
  // the bare Enter then gives "50". Had the refused "500" been offered as the default, Enter would
  // have brought it back.
  sim::KeyScript script(f.clock, f.console, f.keys, f.screen,
                        {{"How long?", "500\r"}, {"How long?", "\r"}});
  Form form(f.term, std::span(&field, 1));
  form.Ask(field, lines);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(lines[cfg::kUserTimeout], "50");
}

TEST(Form, ConfirmedEntryIsAskedAgainUntilBothAgree) {
  const FormField field{.line = cfg::kSystemPassword,
                        .input = {.prompt = "Select a password:", .maxLength = 20, .masked = true},
                        .store = FieldStore::kPassword,
                        .confirmPrompt = "Confirm password:"};
  {
    TerminalFixture f;
    ConfigLines lines;
    // After "one" and "two" differ, the first question comes again, not just the confirmation. A
    // finished script proves that both rounds took place.
    sim::KeyScript script(f.clock, f.console, f.keys, f.screen,
                          {{"Select a password:", "one\r"},
                           {"Confirm password:", "two\r"},
                           {"Select a password:", "two\r"},
                           {"Confirm password:", "two\r"}});
    Form(f.term, std::span(&field, 1)).Ask(field, lines);
    EXPECT_TRUE(script.finished());
    EXPECT_TRUE(CheckPassword(lines, "two"));
    EXPECT_FALSE(CheckPassword(lines, "one"));
  }
  {
    TerminalFixture f;
    ConfigLines lines;
    sim::KeyScript script(f.clock, f.console, f.keys, f.screen,
                          {{"Select a password:", "\r"}, {"Confirm password:", "\r"}});
    Form(f.term, std::span(&field, 1)).Ask(field, lines);
    EXPECT_TRUE(script.finished());
    // Two empty entries agree, and the line stays empty rather than holding a verifier of an empty
    // password.
    EXPECT_TRUE(lines[cfg::kSystemPassword].empty());
  }
}

}  // namespace
}  // namespace quorven::common
