#include "common/form.h"

#include <algorithm>

namespace quorven::common {

namespace {

// A typed password leaves no copy behind in freed memory.
void Wipe(std::string& text) {
  std::fill(text.begin(), text.end(), '\0');
  text.clear();
}

// A value as the form shows it: at most its field's length, and a control byte (a
// hand-edited file may hold one) as "?", so it cannot move the cursor or reach a
// caller's terminal as a command. The value itself is kept as it is.
std::string Shown(std::string_view value, int maxLength) {
  constexpr unsigned char kDelete = 127;
  std::string shown(value.substr(0, static_cast<size_t>(std::max(maxLength, 0))));
  for (char& c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == kDelete) c = '?';
  }
  return shown;
}

}  // namespace

void Form::Draw(const ConfigLines& lines) {
  for (const auto& field : fields_) {
    if (field.row > 0) DrawField(field, lines);
  }
}

void Form::DrawField(const FormField& field, const ConfigLines& lines) {
  const auto& l = layout_;
  if (field.key != 0) {
    term_.CursorTo(field.row, l.keyCol);
    term_.Say(l.keyColours.fg, l.keyColours.bg, std::string(1, field.key) + ") ");
  }
  term_.CursorTo(field.row, l.labelCol);
  term_.Say(l.labelColours.fg, l.labelColours.bg, field.label);
  term_.CursorTo(field.row, l.valueCol);
  const std::string& value = lines[field.line];
  std::string shown;
  if (field.store == FieldStore::kPassword) {
    if (!value.empty()) shown.assign(kMaskShown, '*');
  } else {
    shown = Shown(value, field.input.maxLength);
  }
  if (field.suffix.empty()) {
    term_.Say(l.valueColours.fg, l.valueColours.bg, shown, 1);
    return;
  }
  term_.Say(l.valueColours.fg, l.valueColours.bg, shown);
  term_.Say(l.labelColours.fg, l.labelColours.bg, field.suffix, 1);
}

const FormField* Form::Find(std::string_view key) const {
  if (key.size() != 1) return nullptr;
  for (const auto& field : fields_) {
    if (field.key != 0 && field.key == key[0]) return &field;
  }
  return nullptr;
}

std::string Form::Enter(const FieldSpec& spec, const std::string& fallback) {
  std::string answer = fallback;
  term_.InputField(spec, answer);
  return answer;
}

void Form::Store(const FormField& field, const std::string& answer, ConfigLines& lines) {
  if (field.store == FieldStore::kText) {
    lines[field.line] = answer;
    return;
  }
  // The default offered was the stored form, so an unchanged answer keeps it.
  if (answer != lines[cfg::kSystemPassword]) SetPassword(lines, answer);
}

void Form::Edit(const FormField& field, ConfigLines& lines) {
  std::string answer = Enter(field.input, lines[field.line]);
  Store(field, answer, lines);
  if (field.store == FieldStore::kPassword) Wipe(answer);
}

void Form::Ask(const FormField& field, ConfigLines& lines) {
  const std::string& current = lines[field.line];
  while (true) {
    std::string answer = Enter(field.input, current);
    if (!field.confirmPrompt.empty()) {
      FieldSpec confirm = field.input;
      confirm.prompt = field.confirmPrompt;
      std::string again = Enter(confirm, current);
      const bool agree = again == answer;
      Wipe(again);
      if (!agree) {
        Wipe(answer);
        continue;
      }
    }
    if (field.rule != nullptr && !field.rule(answer, lines)) continue;
    Store(field, answer, lines);
    if (field.store == FieldStore::kPassword) Wipe(answer);
    return;
  }
}

}  // namespace quorven::common
