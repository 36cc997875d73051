// The options protected by the system password: keyword access to BAT\KEYWORD.BAT,
// the remote sysop login, the count of wrong answers in one call, and the F5 switch.
// Entries are masked on both screens, never logged, and wiped after each check.
#include <string.h>

#include "common/config.h"
#include "frontend/caller/caller_session.h"
#include "frontend/events/events.h"
#include "frontend/line/call_log.h"
#include "frontend/line/modem_control.h"
#include "frontend/line/status_screen.h"
#include "frontend/line/wait_loop.h"
#include "frontend/node.h"
#include "frontend/sound/sound_effects.h"
#include "frontend/texts.h"

namespace quorven::frontend {

namespace {

constexpr int kWrongAnswersPerCall = 3;
constexpr int kFieldLength = 20;
constexpr int kWrongAnswerSound = 5;

// Overwrites the entry's bytes before emptying it, so no secret lingers in memory.
void Wipe(std::string& entry) {
  explicit_bzero(entry.data(), entry.size());
  entry.clear();
}

// Clears an entry when it goes out of scope, whatever path left the check.
struct WipeOnExit {
  std::string& entry;
  ~WipeOnExit() { Wipe(entry); }
};

}  // namespace

bool CallerSession::HangUpAtThirdWrongAnswer() {
  // At or beyond the limit: the S choice adds two at a time and may step over it.
  if (node_.st.session.wrongAnswers < kWrongAnswersPerCall) return false;
  NoteEnding(node_, call_end::kWrongAnswers);
  node_.modem().HangUpCaller();
  node_.st.session.wrongAnswers = 0;
  return true;
}

CallerSession::Next CallerSession::ChoiceKeyword() {
  auto& st = node_.st;
  auto& term = node_.term;
  if (st.switches.keywordAccessOn != 1) return Next::kStay;
  NoteChoice(node_, "keyword");
  node_.TimerOff();
  std::string entry;
  WipeOnExit wipe{entry};
  term.Say(0, 0, "", 1);
  term.InputField({.prompt = "Enter Password:",
                   .promptColours = {12, 0},
                   .fieldColours = {15, 1},
                   .maxLength = kFieldLength,
                   .masked = true},
                  entry);
  // A caller who hung up at the prompt has left: the loop ends the session.
  if (!node_.Carrier()) return Next::kStay;
  const bool ok = common::CheckPassword(node_.config, entry);
  Wipe(entry);
  if (ok) {
    term.Say(14, 0, "", 1);
    term.Say(14, 0, "Standbye...", 0);
    const bool ran = Exists(texts::kKeywordBatch);
    if (ran) {
      node_.events().SaveStatsAndEvents();
      RunBatch({texts::kKeywordBatch, st.startup.nodeNumber, SpeedDigits(st.settings.maxBaud)});
    }
    ShowCallerMenu();
  } else {
    term.SendToLine(texts::kCrLf, true);
    term.Say(12, 0, texts::kIncorrectResponse, 1);
    node_.sound().PlaySoundEffect(kWrongAnswerSound);
    ++st.session.wrongAnswers;
    if (HangUpAtThirdWrongAnswer()) return Next::kEnd;
    ShowCallerMenu();
  }
  // Back in the menu the caller is timed out again like any other.
  if (node_.Carrier()) ArmInactivityTimer();
  return Next::kStay;
}

namespace {

// The configuration screen takes a sysop name of up to 30 characters, the prompt 20:
// typed key by key, a longer name ends with the field full, so the name's first 20
// characters are that name too (the password is asked all the same).
bool IsSysopName(const std::string& entry, const std::string& sysopName) {
  const auto prompt = static_cast<std::size_t>(kFieldLength);
  if (entry == sysopName) return true;
  return sysopName.size() > prompt && entry == sysopName.substr(0, prompt);
}

}  // namespace

void CallerSession::SysopLogin() {
  auto& st = node_.st;
  auto& term = node_.term;
  std::string name;
  std::string entry;
  WipeOnExit wipeName{name};
  WipeOnExit wipeEntry{entry};
  st.session.remoteSysopOk = false;
  term.CursorTo(23, 1);
  ++st.session.wrongAnswers;
  auto refuse = [&]() {
    st.session.remoteSysopOk = false;
    term.Say(28, 0, texts::kIncorrectResponse, 1);
    node_.Pause(0.5);
    return HangUpAtThirdWrongAnswer();
  };
  term.InputField({.prompt = "Enter Sysop name:",
                   .promptColours = {14, 0},
                   .fieldColours = {15, 1},
                   .maxLength = kFieldLength},
                  name);
  if (!node_.Carrier()) return;
  if (!IsSysopName(name, st.settings.sysopName)) {
    refuse();
    ShowCallerMenu();
    return;
  }
  term.InputField({.prompt = "Enter Password:",
                   .promptColours = {15, 0},
                   .fieldColours = {15, 1},
                   .maxLength = kFieldLength,
                   .masked = true},
                  entry);
  if (!node_.Carrier()) return;
  if (common::CheckPassword(node_.config, entry)) {
    st.session.remoteSysopOk = true;
  } else if (!refuse()) {
    ShowCallerMenu();
  }
}

bool CallerSession::FlipKeywordAccess() {
  auto& st = node_.st;
  if (!Exists(texts::kKeywordBatch)) {
    node_.term.SendBoxedText(14, 1, "BAT\\KEYWORD.BAT File is missing!", 15, 1);
    node_.Pause(2.0);
    return false;
  }
  st.switches.keywordAccessOn = st.switches.keywordAccessOn == 1 ? 0 : 1;
  return true;
}

void CallerSession::ToggleKeywordAccess() {
  auto& st = node_.st;
  st.idle.localBusy = LocalBusy::kHeld;
  if (!FlipKeywordAccess()) {
    node_.loop().ReturnToIdle();
    return;
  }
  if (node_.Carrier() || st.idle.localScreenActive) return;
  node_.status().DrawField(StatusScreen::Field::kKeywordAccess, StatusScreen::Look::kScreen);
}

}  // namespace quorven::frontend
