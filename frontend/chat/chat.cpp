// The sysop's chat: its start with the banner and the log's header, the cycles that
// take a unit from the caller or the local keyboard and dispatch it through a table,
// word wrap, and the end.
#include "frontend/chat/chat.h"

#include <exception>

#include "common/pc_colour.h"
#include "common/text.h"
#include "frontend/caller/caller_session.h"
#include "frontend/line/call_log.h"
#include "frontend/line/stats_file.h"
#include "frontend/line/status_screen.h"
#include "frontend/line/wait_loop.h"
#include "frontend/node.h"
#include "frontend/screen_scope.h"
#include "frontend/texts.h"
#include "host/error.h"

namespace quorven::frontend {

namespace {

using namespace common::colour;

constexpr char kEsc = 27;
constexpr std::uint8_t kLogRule = 0xC4;
constexpr int kLogRuleLength = 50;
constexpr int kTabWidth = 5;
constexpr int kTabBreakColumn = 75;
constexpr int kWrapColumn = 70;
constexpr int kLastRowWrapColumn = 78;
constexpr int kLastRow = 25;
constexpr double kIdleWait = 0.05;

// While alive the chat is recorded: the shared flag is set, and the log is closed and
// the flag cleared at its end, also when an error unwinds through the chat.
class Recording {
 public:
  Recording(bool& flag, ChatLog& log) : flag_(flag), log_(log) { flag_ = true; }
  // A chat cut short (the node asked to stop, a caller's line failing) still ends its
  // block with the line end, so the next chat's header starts on a line of its own.
  ~Recording() {
    if (std::uncaught_exceptions() > unwinding_) {
      try {
        log_.Write(texts::kCrLf);
      } catch (const host::HostError&) {
        // The log's own trouble is what is being unwound, or will be met at its next open.
      }
    }
    log_.Close();
    flag_ = false;
  }
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

 private:
  bool& flag_;
  ChatLog& log_;
  const int unwinding_ = std::uncaught_exceptions();
};

}  // namespace

// Special units count only alone; anything else is text.
const Chat::UnitAction Chat::kUnitActions[] = {
    {"\b", &Chat::EraseUnit},  {"\t", &Chat::Tab},        {"\r", &Chat::Return},
    {"\x7f", &Chat::Ignore},   {"\x1b[A", &Chat::Ignore}, {"\x1b[B", &Chat::Ignore},
    {"\x1b[C", &Chat::Ignore}, {"\x1b[D", &Chat::Ignore}, {"\x1b", &Chat::Escape},
    {"/", &Chat::Slash},
};

Chat::Chat(Node& node) : node_(node) {
  node_.term.chatLog = &log_;
}

Chat::~Chat() {
  node_.term.chatLog = nullptr;
}

void Chat::ChatSession() {
  auto& st = node_.st;
  NoteChoice(node_, "chat");
  auto& term = node_.term;
  term.ReturnHome();
  if (!node_.Carrier()) {
    term.ShowLocalNotice("Chat with who?");
    node_.Pause(1.0);
    node_.loop().ReturnToIdle();
    return;
  }
  const bool timerWasOn = node_.timerOn();
  ScreenScope scope(node_, LocalScreen::kChat);
  chatTookPlace_ = true;
  {
    const Recording recording(st.chatLogOpen, log_);
    Banner();
    OpenLog();
    bool over = false;
    while (!over) Cycle(over);
    log_.Write(texts::kCrLf);
  }
  scope.Leave();
  // The menu's time-out runs again from here; a page turns it on itself afterwards.
  if (timerWasOn) node_.TimerOn();
  term.local().Locate(24, 1);
  term.local().ShowCursor(false);
  EndChat();
}

void Chat::Banner() {
  auto& term = node_.term;
  term.Say(kWhite, kBlack, "", 1);
  term.Say(kWhite, kBlack, "*<", 0);
  term.Say(kLightBlue, kBlack, std::string(texts::kProductTitle) + " Chat engaged", 0);
  term.Say(kWhite, kBlack, ">*", 1);
  term.Say(kWhite, kBlack, "   *<", 0);
  term.Say(kLightBlue, kBlack, "Press", 0);
  term.Say(kWhite, kBlack, " <ESC> ", 0);
  term.Say(kLightBlue, kBlack, "to exit", 0);
  term.Say(kWhite, kBlack, ">*", 1);
}

void Chat::OpenLog() {
  auto& st = node_.st;
  node_.term.ReturnHome();
  log_.Open(node_.term.Resolve(st.settings.chatLogName));
  log_.Write(common::Repeat(kLogRule, kLogRuleLength) + texts::kCrLf);
  // The status screen's clock; a node restarted during the call has not shown it yet.
  if (st.idle.clockText.empty()) {
    const auto now = node_.dev.clock.Now();
    st.idle.clockText = StatusScreen::ClockTextFor(now.hour, now.minute);
  }
  log_.Write("Chat recorded on: " + TodayText(node_.dev.clock) + " at " + st.idle.clockText +
             texts::kCrLf);
  log_.MarkTextStart();
}

void Chat::EndChat() {
  if (node_.Carrier()) {
    node_.session().ShowCallerMenu();
    return;
  }
  node_.term.Say(kWhite, kBlack, "CARRIER LOST!", 1);
  node_.Pause(1.0);
}

void Chat::Cycle(bool& over) {
  if (!node_.Carrier()) {
    over = true;
    return;
  }
  const bool input = Intake();
  row_ = node_.term.local().row();
  col_ = node_.term.local().col();
  over = Dispatch() == Next::kEnd;
  // Handlers (the DOS shell, a hang-up) run between cycles; an idle cycle waits a
  // little for the next key instead of spinning.
  node_.Pause(input ? 0.0 : kIdleWait);
}

std::string Chat::ReadCaller() {
  auto& line = node_.dev.line;
  if (!line.IsOpen()) return std::string();
  return line.Read(std::min(line.BytesWaiting(), kMaxUnit));
}

bool Chat::Intake() {
  auto& term = node_.term;
  localExtendedKey_ = false;
  std::string caller = ReadCaller();
  if (!caller.empty()) {
    // A unit holding ESC (a cursor key, a terminal's report) comes to nothing.
    if (caller.find(kEsc) != std::string::npos) caller.clear();
    unit_ = std::move(caller);
    typist_ = Typist::kCaller;
    if (term.ansiCaller) ToCaller("\x1b[1;33m");
    term.local().SetColour(kYellow, kBlack);
    return true;
  }
  unit_ = node_.ReadKey(false);
  if (unit_.empty()) return false;
  typist_ = Typist::kSysop;
  localExtendedKey_ = unit_.size() == 2 && unit_[0] == '\0';
  if (term.ansiCaller) ToCaller("\x1b[37m");
  term.local().SetColour(kWhite, kBlack);
  return true;
}

Chat::Next Chat::Dispatch() {
  // The sysop's cursor and function keys (a NUL and a scan code) type nothing.
  if (localExtendedKey_) return Next::kGoOn;
  for (const auto& row : kUnitActions) {
    if (unit_ == row.unit) return (this->*row.action)();
  }
  return Text();
}

void Chat::ToCaller(std::string_view bytes, bool recordEnd) {
  if (node_.Carrier()) node_.term.SendToLine(bytes, recordEnd);
}

void Chat::CallerLineEnd() {
  ToCaller(texts::kCrLf, true);
}

void Chat::LineEndEverywhere() {
  node_.term.local().NewLine();
  CallerLineEnd();
  log_.Write(texts::kCrLf);
}

Chat::Next Chat::EraseUnit() {
  std::string value = unit_;
  node_.term.EraseLastChar(value, typist_ == Typist::kSysop ? kWhite : kYellow, kBlack);
  return Next::kGoOn;
}

Chat::Next Chat::Tab() {
  if (col_ >= kTabBreakColumn) {
    LineEndEverywhere();
    return Next::kGoOn;
  }
  node_.term.local().Locate(row_, col_ + kTabWidth);
  const std::string blanks(kTabWidth, ' ');
  ToCaller(blanks);
  log_.Write(blanks);
  return Next::kGoOn;
}

Chat::Next Chat::Return() {
  LineEndEverywhere();
  return Next::kGoOn;
}

Chat::Next Chat::Ignore() {
  return Next::kGoOn;
}

Chat::Next Chat::Escape() {
  return Next::kEnd;
}

Chat::Next Chat::Text() {
  auto& local = node_.term.local();
  local.Locate(row_, col_);
  local.ShowCursor(true);
  if (col_ > kWrapColumn && unit_ == " ") {
    CallerLineEnd();
    local.NewLine();
    log_.Write(" \r\n");
    if (row_ < kLastRow) local.Locate(row_ + 1, 1);
  } else if (col_ > kLastRowWrapColumn && row_ == kLastRow) {
    local.NewLine();
    CallerLineEnd();
    log_.Write("\r\n\r\n");
  }
  local.Print(unit_);
  ToCaller(unit_);
  log_.Write(unit_);
  return Next::kGoOn;
}

}  // namespace quorven::frontend
