// Every field of the configuration screen reads back what it took: texts typed into
// its entry (any byte a keyboard gives, commas, quotes and leading blanks among them),
// saved with 17 lines and loaded again, are the same texts; a text the file can hold is
// taken exactly as typed; a typed password is checked against after the load.
#include <gtest/gtest.h>

#include <random>

#include "frontend/configscreen/config_screen.h"
#include "frontend/node.h"
#include "tests/sim/key_script.h"
#include "tests/sim/sim.h"

namespace quorven::configscreen_test {
namespace {

using common::ConfigLines;
using common::FieldStore;
using common::FormField;

constexpr char kFile[] = "ROUNDTRIP.CFG";

// Texts for one field: fixed edges first, then random bytes 32-255.
std::vector<std::string> TextsFor(const FormField& field, std::mt19937& random, int count) {
  const auto longest = static_cast<size_t>(field.input.maxLength);
  std::vector<std::string> texts = {
      "a,b", "\"quoted\"", "  leading", "trailing  ", std::string(longest + 4, 'w'), "\xe9\xff\x7f",
  };
  std::uniform_int_distribution<int> length(1, field.input.maxLength + 3);
  std::uniform_int_distribution<int> byte(32, 255);
  for (int i = 0; i < count; ++i) {
    std::string text;
    for (int n = length(random); n > 0; --n) text += static_cast<char>(byte(random));
    texts.push_back(text);
  }
  return texts;
}

// A text the file holds as it is, short enough for the field: no comma, no double
// quote, no leading blank.
bool Storable(const std::string& text, const FormField& field) {
  return text.find_first_of(",\"") == std::string::npos && text.front() != ' ' &&
         text.size() <= static_cast<size_t>(field.input.maxLength);
}

class RoundTrip {
 public:
  RoundTrip() : node_(sim_.DirectNode()) { lines_[common::cfg::kComPort] = "1"; }

  // Types text into the field's entry as the sysop does, Enter at the end.
  void Type(const FormField& field, const std::string& text) {
    sim::KeyScript script(sim_.clock, sim_.console, node_.keys, sim_.screen,
                          {{"Change to:", text + "\r"}});
    common::Form form(node_.term, frontend::ConfigScreenFields(), frontend::ConfigScreenLayout());
    form.Edit(field, lines_);
    // A text longer than the field ends the entry when the field is full; the keys
    // after it are not the entry's.
    EXPECT_EQ(script.stepsTaken(), 1u);
    sim_.console.keys.clear();
    while (node_.keys.KeyWaiting()) node_.keys.ReadKey();
  }
  // Saves the 17 lines and loads them into a fresh array.
  ConfigLines SavedAndLoaded() {
    common::SaveConfig(node_.dev.files, node_.term, kFile, lines_,
                       frontend::kConfigScreenSavedLines);
    ConfigLines loaded;
    common::LoadConfig(node_.term, kFile, loaded);
    return loaded;
  }
  const ConfigLines& lines() const { return lines_; }

 private:
  sim::Sim sim_;
  frontend::Node& node_;
  ConfigLines lines_;
};

TEST(ConfigScreenRoundTrip, EveryTextFieldLoadsBackWhatItTook) {
  std::mt19937 random(20261222);
  for (const FormField& field : frontend::ConfigScreenFields()) {
    if (field.store != FieldStore::kText) continue;
    RoundTrip rt;
    for (const std::string& text : TextsFor(field, random, 30)) {
      rt.Type(field, text);
      const std::string& taken = rt.lines()[field.line];
      const ConfigLines loaded = rt.SavedAndLoaded();
      EXPECT_EQ(loaded[field.line], taken) << field.key << " typed \"" << text << "\"";
      if (Storable(text, field)) {
        EXPECT_EQ(taken, text) << field.key;
      }
      for (int n = 1; n <= frontend::kConfigScreenSavedLines; ++n) {
        EXPECT_EQ(loaded[n], rt.lines()[n]) << field.key << " line " << n;
      }
    }
  }
}

TEST(ConfigScreenRoundTrip, TypedPasswordIsCheckedAfterTheLoad) {
  const FormField* password = nullptr;
  for (const FormField& field : frontend::ConfigScreenFields()) {
    if (field.store == FieldStore::kPassword) password = &field;
  }
  ASSERT_NE(password, nullptr);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> length(1, password->input.maxLength);
  std::uniform_int_distribution<int> byte(33, 255);
  for (int trial = 0; trial < 6; ++trial) {
    std::string typed;
    for (int n = length(random); n > 0; --n) {
      char c = static_cast<char>(byte(random));
      if (c == ',' || c == '"') c = 'x';
      typed += c;
    }
    RoundTrip rt;
    rt.Type(*password, typed);
    const ConfigLines loaded = rt.SavedAndLoaded();
    EXPECT_EQ(loaded[common::cfg::kSystemPassword].substr(0, 3), "$y$");
    EXPECT_TRUE(common::CheckPassword(loaded, typed)) << typed;
    EXPECT_FALSE(common::CheckPassword(loaded, typed + "x")) << typed;
  }
}

}  // namespace
}  // namespace quorven::configscreen_test
