// The caller's page of the sysop: the pager-off notice, the name and the reason, the
// paging cycles with the bell, and the apology when the sysop does not come.
#include <algorithm>

#include "common/display/display_file.h"
#include "common/pc_colour.h"
#include "frontend/caller/caller_session.h"
#include "frontend/chat/chat.h"
#include "frontend/node.h"
#include "frontend/sound/sound_effects.h"

namespace quorven::frontend {

namespace {

using namespace common::colour;

constexpr int kPagingCycles = 8;
constexpr int kMinNameLength = 4;
constexpr int kNameLength = 20;
constexpr int kReasonLength = 40;
constexpr int kPageSound = 13;
constexpr char kEsc[] = "\x1b";
constexpr char kBel[] = "\a";

}  // namespace

void Chat::PageSysop() {
  auto& st = node_.st;
  auto& term = node_.term;
  node_.TimerOff();
  chatTookPlace_ = false;
  pageOver_ = false;
  if (!st.switches.chatPagerOn) {
    const std::string& noChat = st.displayFiles.noChat;
    if (!noChat.empty() && term.FileExists(noChat)) {
      common::SendDisplayFile(term, noChat);
    } else {
      term.Say(kYellow, kBlack, "", 1);
      term.Say(kYellow, kBlack, "I'm Sorry! The Sysop has the chat pager off!", 1);
    }
    PageEnd();
    return;
  }
  if (!node_.Carrier()) return;
  if (!AskNameAndReason()) return;
  term.Say(kYellow, kBlack, "", 0);
  term.local().SetColour(kYellow, kBlack);
  term.local().Print("Press <ALT>-C to enter chat");
  term.Say(kYellow, kBlack, "", 1);
  ToCaller("Paging Sysop...");
  const bool apology = PagingCycles();
  if (pageOver_) return;
  if (apology) Apology();
  PageEnd();
}

// False when the page is over: a short name (refused, back to the menu) or the caller
// gone at a prompt (an entry without a caller would wait for the local keyboard).
bool Chat::AskNameAndReason() {
  auto& term = node_.term;
  term.local().NewLine();
  term.local().NewLine();
  ToCaller("\r", true);
  std::string name;
  term.InputField({.prompt = "Please enter your name:",
                   .promptColours = {kWhite, kBlack},
                   .fieldColours = {kYellow, kBlue},
                   .maxLength = kNameLength},
                  name);
  if (!node_.Carrier()) return false;
  if (name.size() < kMinNameLength) {
    term.Say(kYellow, kBlack, "You must supply your name!", 1);
    node_.Pause(2.0);
    node_.session().ShowCallerMenu();
    return false;
  }
  std::string reason;
  term.InputField({.prompt = "Chat reason?",
                   .promptColours = {kWhite, kBlack},
                   .fieldColours = {kYellow, kBlue},
                   .maxLength = kReasonLength},
                  reason);
  return node_.Carrier();
}

bool Chat::PagingCycles() {
  for (int cycle = 0; cycle < kPagingCycles; ++cycle) {
    if (TakeInputIsEscape()) return true;
    if (chatTookPlace_) return false;
    if (!node_.Carrier()) {
      pageOver_ = true;
      return false;
    }
    ToCaller(kBel);
    ToCaller(".");
    if (node_.st.switches.soundOn) node_.sound().PlaySoundEffect(kPageSound);
    node_.Pause(1.0);
    ToCaller(kBel);
  }
  // A chat during the last cycle's wait answered the page too.
  return !chatTookPlace_;
}

bool Chat::TakeInputIsEscape() {
  const std::string key = node_.ReadKey(false);
  // Everything waiting now is consumed, a unit at a time so memory stays bounded; only
  // an input of ESC alone counts.
  std::size_t waiting = node_.dev.line.IsOpen() ? node_.dev.line.BytesWaiting() : 0;
  std::string first;
  bool several = false;
  while (waiting > 0) {
    std::string part = ReadCaller();
    if (part.empty()) break;
    waiting -= std::min(waiting, part.size());
    if (first.empty()) {
      first = std::move(part);
    } else {
      several = true;
    }
  }
  return key == kEsc || (first == kEsc && !several);
}

void Chat::Apology() {
  node_.term.Say(kYellow, kBlack, "", 1);
  ToCaller("I'm Sorry! The sysop doesn't seem to answer!");
  CallerLineEnd();
}

void Chat::PageEnd() {
  node_.term.local().ShowCursor(false);
  node_.Pause(3.0);
  node_.session().ShowCallerMenu();
}

}  // namespace quorven::frontend
