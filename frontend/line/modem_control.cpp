/*
 * Drives the modem through one serial port: commands go out through the terminal, while the line
 * object is opened, closed and read directly. AnswerCall carries a call from the answer command
 * through carrier, speed and ANSI detection to the caller session, and the hang-up methods bring
 * the node back to idle. Most waits use Pause, in which trap handlers can run, so shared state may
 * change across them. ModemActivity shows responses between calls, and the text it stores in
 * modemInput is where AnswerCall looks for the connect speed.
 */
#include "frontend/line/modem_control.h"

#include "common/display/detect_ansi.h"
#include "common/text.h"
#include "frontend/caller/caller_session.h"
#include "frontend/line/call_log.h"
#include "frontend/line/wait_loop.h"
#include "frontend/node.h"

namespace quorven::frontend {

namespace {

void RemoveAll(std::string& text, std::string_view what) {
  // An empty pattern is found at every position and erases nothing, so the loop would never end.
  if (what.empty()) return;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos)) {
    text.erase(pos, what.size());
  }
}

void RemoveLineEnds(std::string& text) {
  RemoveAll(text, "\r");
  RemoveAll(text, "\n");
}

// A modem that ignores DTR must not hold the hang-up for ever.
constexpr double kCarrierLossLimitSeconds = 10.0;

}  // namespace

std::string ModemControl::BuildComSpec() const {
  const auto& cfg = node_.config;
  // One character of the port and at most five of the speed are used: port 2, speed 19200 and
  // interrupt 5 give "COM2:19200,N,8,1,IR5".
  const std::string port = cfg[common::cfg::kComPort].substr(0, 1);
  const std::string speed = cfg[common::cfg::kMaxBaud].substr(0, 5);
  std::string spec = "COM" + port + ":" + speed + ",N,8,1";
  const int irq = node_.st.settings.comIrq;
  if (irq != 3 && irq != 4) spec += ",IR" + std::to_string(irq);
  return spec;
}

void ModemControl::SendCommand(const std::string& command) {
  node_.term.SendToLine(command, true);
}

void ModemControl::InitModem() {
  auto& st = node_.st;
  auto& term = node_.term;
  st.idle.idlePasses = 0;
  st.switches.callerOnline = false;
  term.ReturnHome();
  node_.dev.line.Close();
  node_.Pause(0.2);
  node_.dev.line.Open(st.line.comSpec);
  node_.Pause(0.2);
  SendCommand(st.settings.modemInit);
  node_.Pause(0.2);
  for (int i = 0; i < 10; ++i) {
    if (term.DtrRaised(st.settings.comPort)) {
      node_.Pause(0.2);
      break;
    }
  }
  // DTR is looked at afresh here, whatever ended the loop. If it is missing, the sysop is warned
  // for three seconds and the work goes on.
  if (!term.DtrRaised(st.settings.comPort)) {
    term.Beep();
    term.Beep();
    term.ShowLocalNotice("DTR Not Set!");
    node_.Pause(3.0);
  }
  if (st.switches.offHookPending) {
    // Cleared as it is used, so one request takes the line off hook once.
    st.switches.offHookPending = false;
    SendCommand(st.settings.modemOffhook);
  }
}

void ModemControl::AnswerCall() {
  auto& st = node_.st;
  auto& term = node_.term;
  st.idle.screenSaverTicks = 0;
  node_.Pause(1.0);
  SendCommand(st.settings.modemAnswer);
  node_.Pause(1.0);
  term.ShowLocalNotice("Making Connection...");
  // One try a second, 25 in all. Without a carrier it returns with no session run and no call
  // record opened.
  for (int attempt = 0; attempt < 25; ++attempt) {
    st.idle.keyPending = node_.ReadKey(false);
    if (st.idle.keyPending == "\x1b") return;
    if (node_.Carrier()) {
      node_.Pause(0.2);
      st.switches.callerOnline = true;
      term.Wait(0.2);  // the connect-speed reader's own pause: no handler runs in it
      ConnectSpeed(st.settings.modemAnswer, st.line.modemInput, st.settings.maxBaud,
                   node_.config[common::cfg::kMaxBaud]);
      term.ShowLocalNotice("Detecting Emulation..");
      term.ansiCaller = common::DetectAnsi(term);
      if (term.ansiCaller) term.ShowLocalNotice("Ansi detected..");
      // Opened before the session runs, because choices and endings noted without an open record
      // are dropped.
      BeginCall(node_);
      node_.Pause(0.5);
      node_.session().Run();
      return;
    }
    node_.Pause(1.0);
  }
}

void ModemControl::HangUpCaller() {
  auto& st = node_.st;
  auto& term = node_.term;
  st.switches.callerOnline = false;
  // A hang-up that was asked for passes without this message; otherwise the caller is told while
  // the line is still open. The flag must be read before it is reset below.
  if (!st.session.hangUpAsked) term.Say(28, 0, "System Error", 1);
  st.session.wrongAnswers = 0;
  st.session.hangUpAsked = false;
  term.ShowLocalNotice("Disconnecting..");
  // The escape sequence puts the modem in command mode; without it the hang-up command would pass
  // to the caller as data. It goes out without a record end.
  term.SendToLine("+++", false);
  node_.Pause(0.2);
  SendCommand(st.settings.modemHangup);
  node_.dev.line.Close();
  const std::int64_t limit =
      node_.dev.clock.NowMs() + static_cast<std::int64_t>(kCarrierLossLimitSeconds * 1000);
  while (node_.Carrier() && node_.dev.clock.NowMs() < limit) node_.Pause(0.1);
  node_.dev.line.Open(st.line.comSpec);
  node_.TimerOff();
  node_.loop().ReturnToIdle();
}

void ModemControl::HangUpFromIdle() {
  node_.term.ShowLocalNotice("Hanging up...");
  node_.term.SendToLine(node_.st.settings.modemHangup + "\r\n", true);
  node_.Pause(1.0);
  node_.loop().ReturnToIdle();
}

void ModemControl::TakeOffHook() {
  node_.loop().ReturnToIdle();
  SendCommand(node_.st.settings.modemOffhook);
  node_.term.ShowLocalNotice("The phone is offhook");
  // Set after the command has gone out, so the next InitModem takes the line off hook once more
  // and then clears the request.
  node_.st.switches.offHookPending = true;
}

void ModemControl::ModemActivity() {
  auto& st = node_.st;
  auto& line = node_.dev.line;
  st.line.receiveArmed = false;
  // The second test lets a stored response move up with no new bytes: "RING" goes to row 19 and
  // row 20 turns blank. With nothing stored after that, the next call draws nothing.
  if ((line.BytesWaiting() > 0 && st.idle.localBusy == LocalBusy::kOff) ||
      !st.line.modemInput.empty()) {
    st.line.modemLastLine = common::LTrim(st.line.modemInput);
    st.line.modemInput = line.ReadAll();
    CleanResponse(st.line.modemInput);
    // CleanResponse leaves a single character alone, so a lone carriage return is removed here and
    // does not count as a stored response.
    RemoveLineEnds(st.line.modemInput);
    auto& local = node_.term.local();
    local.SetColour(7, 0);
    local.Locate(19, 35);
    // Blanks go first, or a short response would leave the end of a longer one showing.
    local.Print(std::string(40, ' '));
    local.Locate(19, 35);
    local.Print(st.line.modemLastLine);
    local.Locate(20, 35);
    local.Print(std::string(40, ' '));
    local.Locate(20, 35);
    local.Print(common::LTrim(st.line.modemInput));
  }
  st.line.receiveArmed = true;
}

void ModemControl::ConnectSpeed(std::string_view answerCommand, std::string modemInput,
                                std::string& maxBaud, std::string_view configuredSpeed) {
  // The echoed command is removed while line ends are still present; it ends in them itself and
  // would no longer match afterwards.
  RemoveAll(modemInput, answerCommand);
  RemoveLineEnds(modemInput);
  CleanResponse(modemInput);
  RemoveAll(modemInput, "CONNECT ");
  std::string speed = common::LTrim(modemInput.substr(0, 5));
  // "CONNECT 14400" leaves "14400", which is kept. "CONNECT 1200" leaves 1200, below the limit, so
  // the configured speed is used.
  if (common::NumericValue(speed) < 2400) speed = std::string(configuredSpeed);
  maxBaud = speed;
}

void ModemControl::CleanResponse(std::string& text) {
  if (text.size() <= 1) return;
  // Trimming before the cut keeps leading blanks from using up the 35 characters.
  text = common::LTrim(text).substr(0, 35);
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
}

}  // namespace quorven::frontend
