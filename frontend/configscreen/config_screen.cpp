// The configuration screen's flow: the screen drawn after every command, the command
// keys, and Q, which saves the file and runs the initialisation. The settings are edited
// in a copy of the configuration lines, so they reach the node only with Q: a calling
// sysop who drops mid-edit leaves the file and the running node as they were.
#include "frontend/configscreen/config_screen.h"

#include "common/pc_colour.h"
#include "common/text.h"
#include "frontend/caller/caller_session.h"
#include "frontend/errors/error_handler.h"
#include "frontend/line/wait_loop.h"
#include "frontend/node.h"
#include "frontend/screen_scope.h"
#include "frontend/startup/startup.h"
#include "frontend/texts.h"

namespace quorven::frontend {

namespace {
using namespace common::colour;
}  // namespace

void ConfigScreen::Show() {
  ScreenScope scope(node_, LocalScreen::kConfigScreen);
  enteredOnline_ = node_.st.switches.callerOnline;
  common::ConfigLines edited = node_.config;
  common::Form form(node_.term, ConfigScreenFields(), ConfigScreenLayout());
  while (true) {
    // Between two commands: the handlers of keys pressed meanwhile run here, before
    // the screen is drawn again over whatever they showed.
    node_.Boundary();
    Draw(form, edited);
    const std::string key = NextCommand();
    if (key.empty()) break;
    if (key == "Q") {
      SaveAndReinitialise(scope, edited);
      return;
    }
    if (FlipToggle(key)) continue;
    if (const common::FormField* field = form.Find(key)) {
      form.Edit(*field, edited);
      continue;
    }
    node_.term.Beep();
  }
  scope.Leave();
  // Left without a caller: the sysop detached, and the idle screen is drawn afresh for
  // whoever attaches next.
  if (!ForCaller()) node_.loop().ReturnToIdle();
}

void ConfigScreen::Draw(common::Form& form, const common::ConfigLines& lines) {
  auto& term = node_.term;
  auto& st = node_.st;
  term.ClearScreen();
  node_.TimerOff();
  st.idle.localScreenActive = true;
  // A handler run between two commands may have armed the receive event again.
  st.line.receiveArmed = false;
  term.ansiCaller = true;
  term.CursorTo(2, 5);
  term.Say(kLightGreen, kBlack, std::string(texts::kProductTitle) + " Configuration", 1);
  term.CursorTo(2, 52);
  term.Say(kLightGreen, kBlack, "Toggles:");
  form.Draw(lines);
  DrawToggles();
  term.CursorTo(20, 2);
  term.Say(kYellow, kBlack, "Q) ");
  term.Say(kLightMagenta, kBlack, "Quit", 1);
  term.CursorTo(21, 2);
  term.Say(kWhite, kBlack, "", 1);
  term.Say(kWhite, kBlack, "Command? ");
}

bool ConfigScreen::ForCaller() const {
  // Entered by a calling sysop, the screen ends with the call even when a handler has
  // cleared CallerOnline meanwhile: nobody may be at the console to leave it.
  return enteredOnline_ || node_.st.switches.callerOnline;
}

std::string ConfigScreen::NextCommand() {
  while (!(ForCaller() && !node_.Carrier())) {
    std::string key = common::UpperCase(node_.term.WaitEitherKey());
    if (!key.empty()) return key;
    // The calling sysop has dropped, or sent nothing for the caller time-out: the
    // screen is left unsaved, and the menu's time-out takes over. So is it when the
    // sysop at the console detached: half-made changes are not applied unseen.
    if (ForCaller() || node_.dev.console.Headless()) break;
  }
  return std::string();
}

void ConfigScreen::SaveAndReinitialise(ScreenScope& scope, const common::ConfigLines& lines) {
  auto& st = node_.st;
  scope.Leave();
  // A step of its own, so that a retry after a failed save saves the edited lines
  // again rather than dropping them with the screen.
  node_.handler().Guard([&] {
    common::SaveConfig(node_.dev.files, node_.term, st.startup.configFileName, lines,
                       kConfigScreenSavedLines);
  });
  // The initialisation reads the file just written and applies every setting: the
  // line is opened anew with the new speed and port when no caller holds it.
  node_.startup().Initialise();
  if (st.switches.callerOnline) node_.session().ShowCallerMenu();
}

}  // namespace quorven::frontend
