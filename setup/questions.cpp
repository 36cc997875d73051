/*
 * Holds the table of setup questions and runs it over the configuration lines. AskQuestions passes
 * one entry at a time to a common::Form; an entry's rule may rewrite the answer or, by returning
 * false, refuse it. Rules see the lines answered so far, so the table's order matters: the
 * interrupt's default is read from the COM port asked earlier.
 */
#include "setup/questions.h"

#include <array>

#include "common/text.h"

namespace quorven::setup {

namespace {

using common::ConfigLines;
using common::FieldSpec;
using common::FormField;
namespace cfg = common::cfg;

constexpr long kHighestBaud = 115200;

// A question: the prompt in bright white on black, the field in yellow on blue, and the
// characters that would not read back from the file refused.
constexpr FieldSpec Question(std::string_view prompt, int maxLength, bool masked = false) {
  return {.prompt = prompt,
          .promptColours = {15, 0},
          .fieldColours = {14, 1},
          .maxLength = maxLength,
          .masked = masked,
          .refused = common::kConfigValueRefusals};
}

// An answer above 115200 is refused and left as typed; one below 1, such as "0", becomes 38400,
// and 9600 passes unchanged.
bool Baud(std::string& answer, const ConfigLines&) {
  const auto baud = common::NumericValue(answer);
  if (baud > kHighestBaud) return false;
  if (baud < 1) answer = "38400";
  return true;
}

// COM1 and COM3 share interrupt 4, COM2 and COM4 interrupt 3.
bool Irq(std::string& answer, const ConfigLines& lines) {
  // A typed interrupt stands, whatever the port.
  if (!answer.empty()) return true;
  // Filled already, because kComPort comes before kComIrq in kQuestions; port 3 with an empty
  // answer gives 4.
  const std::string& port = lines[cfg::kComPort];
  if (port == "1" || port == "3") answer = "4";
  if (port == "2" || port == "4") answer = "3";
  return true;
}

// The default is a template argument, so each instance is a plain function with the signature of a
// rule: AtLeastOne<10> turns "0" into "10" and leaves "5" alone.
template <int kDefault>
bool AtLeastOne(std::string& answer, const ConfigLines&) {
  if (common::NumericValue(answer) < 1) answer = std::to_string(kDefault);
  return true;
}

// The text a field falls back to when it was left empty.
template <const char* kDefault>
bool OrDefault(std::string& answer, const ConfigLines&) {
  if (answer.empty()) answer = kDefault;
  return true;
}

// Named arrays, because a string literal cannot itself be the template argument that OrDefault
// takes.
constexpr char kAtz[] = "ATZ";
constexpr char kAta[] = "ATA";
constexpr char kAth0[] = "ATH0";
constexpr char kAth1[] = "ATH1";
constexpr char kDoor[] = "Door";

// The size must match the entries: more will not compile, and fewer would leave blank fields at
// the end that AskQuestions would still ask.
const std::array<FormField, 14> kQuestions = {{
    {.line = cfg::kSysopName, .input = Question("Please enter your name:", 20)},
    {.line = cfg::kSystemName, .input = Question("Please enter your PRIMARY BBS's name:", 30)},
    {.line = cfg::kComPort, .input = Question("Please enter your modems COM Port:", 1)},
    {.line = cfg::kMaxBaud,
     .input = Question("Please enter your modems MAX baud rate:", 6),
     .rule = Baud},
    {.line = cfg::kComIrq,
     .input = Question("Please enter your modems IRQ or press return", 1),
     .rule = Irq},
    {.line = cfg::kSaverMinutes,
     .input = Question("How long until screen saver takes over?", 3),
     .rule = AtLeastOne<10>},
    {.line = cfg::kUserTimeout,
     .input = Question("How long until user times out?  (In seconds)", 3),
     .rule = AtLeastOne<120>},
    {.line = cfg::kSystemPassword,
     .input = Question("Select a password:", 20, true),
     .store = common::FieldStore::kPassword,
     .confirmPrompt = "Confirm password:"},
    {.line = cfg::kBbs2Name, .input = Question("What is your Secondary BBS's name?:", 30)},
    {.line = cfg::kModemInit,
     .input = Question("What is your modem's INIT string?:", 10),
     .rule = OrDefault<kAtz>},
    {.line = cfg::kModemAnswer,
     .input = Question("What is your modem's ANSWER string?:", 6),
     .rule = OrDefault<kAta>},
    {.line = cfg::kModemHangup,
     .input = Question("What is your modem's HANGUP string?:", 8),
     .rule = OrDefault<kAth0>},
    {.line = cfg::kModemOffhook,
     .input = Question("What is your modem's OFFHOOK string?:", 8),
     .rule = OrDefault<kAth1>},
    {.line = cfg::kDoorName,
     .input = Question("What will the name of DOOR.BAT be show as? (ie. Modem Test)", 20),
     .rule = OrDefault<kDoor>},
}};

}  // namespace

std::span<const FormField> SetupQuestions() {
  return kQuestions;
}

// The copy follows the loop because kSystemName has its answer only then; no question fills
// kBbs1Name.
void AskQuestions(common::Terminal& term, ConfigLines& lines) {
  common::Form form(term, kQuestions);
  for (const auto& question : kQuestions) form.Ask(question, lines);
  // BBS #1 is offered under the system's own name.
  lines[cfg::kBbs1Name] = lines[cfg::kSystemName];
}

}  // namespace quorven::setup
