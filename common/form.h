// A form: a table of labelled fields, each showing one entry of ConfigLines and edited
// with InputField. The configuration screen draws its fields at fixed rows and edits the
// one whose key was pressed; the setup program asks its fields one after another. All
// output goes through the Terminal's SendText and CursorTo, so a calling sysop sees the
// form too.
//
//   constexpr FieldSpec kChange{.prompt = "Change to: ", .fieldColours = {13, 1},
//                               .maxLength = 30, .refused = kConfigValueRefusals};
//   constexpr FieldSpec kSecret{.prompt = "Change to: ", .fieldColours = {13, 1},
//                               .maxLength = 20, .masked = true,
//                               .refused = kConfigValueRefusals};
//   const FormField kFields[] = {
//       {.key = 'A', .row = 4, .label = "Sysop Name: ", .line = cfg::kSysopName,
//        .input = kChange},
//       {.key = 'H', .row = 11, .label = "User Timeout:", .suffix = " Seconds",
//        .line = cfg::kUserTimeout, .input = kChange},   // maxLength per field as needed
//       {.key = 'I', .row = 12, .label = "KeyWord: ", .line = cfg::kSystemPassword,
//        .input = kSecret, .store = FieldStore::kPassword},
//       {.key = 'R', .line = cfg::kDoorName, .input = kChange},  // no row: not drawn
//   };
//   Form form(term, kFields, {.keyCol = 2, .labelCol = 5, .valueCol = 19});
//   form.Draw(lines);       // key, label, value, suffix of every field with a row
//   std::string key = UpperCase(term.WaitEitherKey());
//   if (const FormField* f = form.Find(key)) form.Edit(*f, lines);  // where the cursor is
//
//   // Questions in turn: the prompt, the field on the next line, the answer checked
//   // by the field's rule (which may change it or ask again), then stored.
//   for (const auto& q : kQuestions) form.Ask(q, lines);
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/config.h"
#include "common/field_spec.h"
#include "common/terminal.h"

namespace quorven::common {

// How an answer is kept. kPassword edits line 9: shown as asterisks when set, Enter
// alone keeps it, an empty answer removes it, any other answer is stored through
// SetPassword.
enum class FieldStore { kText, kPassword };

// Runs after each answer: may change the answer; false asks the field again.
using AnswerRule = bool (*)(std::string& answer, const ConfigLines& lines);

struct FormField {
  char key = 0;               // the key that selects it on a menu form (upper case); 0: none
  int row = 0;                // where Draw shows it; 0: not shown
  std::string_view label{};   // at the label column
  std::string_view suffix{};  // after the value, in the label colours (units)
  int line = 0;               // the ConfigLines entry it edits
  FieldSpec input{};          // prompt, colours, longest value, masked, refused characters
  FieldStore store = FieldStore::kText;
  std::string_view confirmPrompt{};  // non-empty: asked twice, both again until they agree
  AnswerRule rule = nullptr;
};

// Where and in which colours Draw shows the fields of one form.
struct FormLayout {
  int keyCol = 2;  // "A) "
  int labelCol = 5;
  int valueCol = 19;
  Colours keyColours{14, 0};
  Colours labelColours{13, 0};
  Colours valueColours{11, 0};
};

class Form {
 public:
  // A set password is shown as this many asterisks, whatever its length.
  static constexpr int kMaskShown = 8;

  Form(Terminal& term, std::span<const FormField> fields, FormLayout layout = {})
      : term_(term), fields_(fields), layout_(layout) {}

  // Every field that has a row: key, label, value (cut to the field's longest value,
  // so a long one never spills over the layout, and control bytes shown as "?") and
  // suffix, then a line end.
  void Draw(const ConfigLines& lines);
  void DrawField(const FormField& field, const ConfigLines& lines);
  // The field selected by a key text (one character, as WaitEitherKey returns it).
  const FormField* Find(std::string_view key) const;
  // One entry where the cursor stands, with the entry's value as the default; the
  // answer is stored as it came (no rule, no confirmation).
  void Edit(const FormField& field, ConfigLines& lines);
  // The field as a question: entered (twice when it has a confirmation), checked by its
  // rule until accepted, then stored.
  void Ask(const FormField& field, ConfigLines& lines);

  std::span<const FormField> fields() const { return fields_; }

 private:
  std::string Enter(const FieldSpec& spec, const std::string& fallback);
  void Store(const FormField& field, const std::string& answer, ConfigLines& lines);

  Terminal& term_;
  std::span<const FormField> fields_;
  FormLayout layout_;
};

}  // namespace quorven::common
