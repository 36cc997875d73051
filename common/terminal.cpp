#include "common/terminal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "common/text.h"
#include "host/dos_path.h"

namespace quorven::common {

namespace {

constexpr std::string_view kCrLf = "\r\n";

bool HasBackspace(std::string_view text) {
  return text.find('\b') != std::string_view::npos;
}

// ANSI colour digit for each PC colour 0-7.
constexpr std::array<char, 8> kAnsiDigit = {'0', '4', '2', '6', '1', '5', '3', '7'};

}  // namespace

std::string BuildColourSequence(int& fg, int& bg, bool& blink) {
  blink = false;
  std::string seq = "\x1b[";
  if (fg >= 0 && fg <= 7) {
    seq += "0;";
  } else if (fg >= 8 && fg <= 15) {
    seq += "1;";
  } else if (fg >= 17) {
    seq += "5;";
    fg -= 16;
    blink = true;
  }
  if (fg < 0 || fg > 15) {
    fg = 7;
    if (bg < 0 || bg > 7) bg = 0;
    return std::string();
  }
  seq += '3';
  seq += kAnsiDigit[static_cast<size_t>(fg & 7)];
  seq += 'm';
  if (bg >= 1 && bg <= 7) {
    seq.pop_back();
    seq += ";4";
    seq += kAnsiDigit[static_cast<size_t>(bg)];
    seq += 'm';
  } else if (bg != 0) {
    bg = 0;
  }
  return seq;
}

Terminal::Terminal(host::Clock& clock, host::ScreenBuffer& screen, host::Line* line,
                   KeyRouter& keys, host::Speaker* speaker, std::filesystem::path home,
                   TerminalOptions options)
    : clock_(clock),
      local_(screen),
      line_(line),
      keys_(keys),
      speaker_(speaker),
      home_(std::move(home)),
      options_(options) {}

bool Terminal::CarrierPresent(int port) {
  if (port < 1 || line_ == nullptr) return false;
  return line_->Signals().carrier;
}

bool Terminal::ClearToSend(int port) {
  if (port < 1 || line_ == nullptr) return false;
  return line_->Signals().clearToSend;
}

bool Terminal::RingIndicator(int port) {
  if (port < 1 || line_ == nullptr) return false;
  return line_->Signals().ring;
}

bool Terminal::DtrRaised(int port) {
  if (port < 1 || line_ == nullptr) return false;
  return line_->Signals().dtr;
}

void Terminal::SendToLine(std::string_view data, bool recordEnd) {
  if (line_ != nullptr && line_->IsOpen()) line_->Write(data, recordEnd);
}

void Terminal::SendText(int& fg, int& bg, std::string_view text, int newline) {
  if (Online() && !ansiCaller) {
    // Plain path: no escape bytes reach a caller without ANSI.
    local_.SetColour(fg, bg);
    if (HasBackspace(text) && !options_.setupFlavour) return;
    local_.Print(text);
    SendToLine(text, false);
    if (newline == 1) {
      local_.NewLine();
      if (options_.setupFlavour || Online()) SendToLine(kCrLf, true);
    }
    return;
  }
  ColourPathSend(fg, bg, text, newline);
}

bool Terminal::ColourPathSend(int& fg, int& bg, std::string_view text, int newline) {
  bool blink = false;
  const std::string seq = BuildColourSequence(fg, bg, blink);
  if (Online()) {
    std::string out = seq;
    out += text;
    SendToLine(out, false);
  }
  if (Online() && (bg > 0 || blink)) SendToLine("\x1b[0;30m", false);
  if (blink) fg += 16;
  local_.SetColour(fg, bg);
  if (HasBackspace(text)) return false;
  local_.Print(text);
  if (newline == 1) {
    local_.SetColour(7, 0);
    local_.NewLine();
    if (Online()) SendToLine(kCrLf, true);
  }
  local_.SetColour(7, 0);
  return true;
}

void Terminal::CursorTo(int row, int col) {
  if (Online()) {
    SendToLine("\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H", false);
    local_.Locate(row, col);
    local_.ShowCursor(true);
  } else {
    local_.Locate(row, col);
    local_.ShowCursor(false);
  }
}

void Terminal::ClearScreen() {
  if (Online()) SendToLine("\x1b[?7h\x1b[40m\x1b[2J\x1b[40m", true);
  local_.Clear();
}

void Terminal::RingBell(int count) {
  if (count < 1) count = 1;
  for (int i = 0; i < count; ++i) {
    if (Online()) SendToLine("\a", true);
    Beep();
  }
}

void Terminal::Beep() {
  constexpr double kBeepSeconds = 0.2;
  if (speaker_ != nullptr) speaker_->Tone(800.0, kBeepSeconds);
  Wait(kBeepSeconds);
}

void Terminal::SendBoxedText(int frameFg, int frameBg, std::string_view text, int textFg,
                             int textBg) {
  const int len = static_cast<int>(text.size());
  if (len > 78) {
    local_.Print("Phrase too long!");
    local_.NewLine();
    Wait(1.0);
    return;
  }
  const int col = (80 - len) / 2;
  int row = local_.row();
  if (row >= 21) row -= 3;
  const std::string dashes = Repeat(196, len + 2);
  CursorTo(row + 1, col);
  Say(frameFg, frameBg, "\xDA" + dashes + "\xBF", 1);
  CursorTo(row + 2, col);
  Say(frameFg, frameBg, "\xB3 ", 0);
  Say(textFg, textBg, text, 0);
  Say(frameFg, frameBg, " \xB3", 1);
  CursorTo(row + 3, col);
  Say(frameFg, frameBg, "\xC0" + dashes + "\xD9", 1);
  local_.SetColour(7, 0);
}

void Terminal::DrawShadowBox(int bg, int top, int left, int bottom, int right) {
  local_.SetColour(14, bg);
  local_.ShowCursor(false);
  const int inner = right - left - 1;
  local_.Locate(top, left);
  local_.Print("\xD5" + Repeat(205, inner) + "\xB8");
  local_.Locate(bottom, left);
  local_.Print("\xD4" + Repeat(205, inner) + "\xBE");
  for (int row = top + 1; row <= bottom - 1; ++row) {
    local_.Locate(row, left);
    local_.Print("\xB3" + std::string(static_cast<size_t>(std::max(inner, 0)), ' ') + "\xB3");
  }
  // The drop shadow: dark grey on black written straight into the attributes.
  auto& screen = local_.buffer();
  const auto shadow = host::MakeAttr(8, 0);
  auto onScreen = [](int r, int c) {
    return r >= 1 && r <= host::ScreenBuffer::kRows && c >= 1 && c <= host::ScreenBuffer::kCols;
  };
  for (int row = top + 2; row <= bottom; ++row) {
    if (onScreen(row, right + 1)) screen.SetAttr(row, right + 1, shadow);
  }
  for (int col = left + 2; col <= right + 1; ++col) {
    if (onScreen(bottom + 1, col)) screen.SetAttr(bottom + 1, col, shadow);
  }
}

void Terminal::ShowLocalNotice(std::string_view message) {
  const int half = static_cast<int>(message.size()) / 2;
  if (options_.setupFlavour) {
    local_.SetColour(14, 1);
    DrawShadowBox(1, 10, 20, 12, 60);
    local_.Locate(11, std::max(1, 40 - half));
    local_.Print(message);
    local_.SetColour(7, 0);
    local_.Locate(15, 1);
    return;
  }
  local_.SetColour(14, 1);
  DrawShadowBox(1, 14, 20, 16, 60);
  local_.Locate(15, std::max(1, 41 - half));
  local_.Print(message);
  local_.SetColour(14, 0);
}

void Terminal::DrawLocalFrame(int lightFg, int darkFg, int top, int left, int height, int width) {
  const int inner = std::max(width - 3, 0);
  local_.SetColour(lightFg, 1);
  local_.Locate(top, left);
  local_.Print(" \xDA");
  local_.Locate(top, left + 2);
  local_.Print(Repeat(196, width - 2));
  local_.SetColour(darkFg, 1);
  local_.Locate(top, left + width - 1);
  local_.Print("\xBF ");
  for (int row = top + 1; row <= top + height - 1; ++row) {
    local_.SetColour(lightFg, 1);
    local_.Locate(row, left);
    local_.Print(" \xB3" + std::string(static_cast<size_t>(inner), ' '));
    local_.SetColour(darkFg, 1);
    local_.Locate(row, left + width - 1);
    local_.Print("\xB3 ");
  }
  local_.SetColour(darkFg, 1);
  local_.Locate(top + height, left);
  local_.Print(" \xC0" + Repeat(196, inner) + "\xD9 ");
}

std::string Terminal::ReadLineInput() {
  std::string typed = std::exchange(lineTypeahead_, std::string());
  if (!typed.empty() && !Online()) typed.clear();  // typed by a caller who has gone
  if (line_ == nullptr || !line_->IsOpen()) return typed;
  return typed + line_->ReadAll();
}

std::string Terminal::ReadLocalKey() {
  auto key = keys_.ReadKey();
  return key ? key->AsText() : std::string();
}

void Terminal::SleepForInput(std::int64_t deadlineMs) {
  Present();
  const std::array<int, 2> fds = {keys_.console().InputFd(),
                                  line_ != nullptr && Online() ? line_->WaitFd() : -1};
  clock_.SleepUntil(deadlineMs, fds);
}

Terminal::InputStep Terminal::InputKey(const FieldSpec& field, char key, FieldEntry& entry) {
  std::string& value = entry.value;
  if (key == '\b') {
    if (!value.empty()) {
      EraseLastChar(value, 14, 1);
      entry.col = std::max(entry.startCol, entry.col - 1);
    }
    return InputStep::kContinue;
  }
  if (key == '\r') {
    if (value.empty()) value = entry.fallback;
    local_.ShowCursor(false);
    Say(14, 0, "", 1);
    local_.SetColour(7, 0);
    return InputStep::kDone;
  }
  if (key == '\x1b') return InputStep::kDone;
  const auto first = static_cast<std::uint8_t>(key);
  if (first > 31 && field.refused.Refuses(value, key)) {
    RefuseKey();
    return InputStep::kContinue;
  }
  if (first > 31 && static_cast<int>(value.size()) < field.maxLength) {
    value += key;
    ++entry.col;
    const std::string echo(1, key);
    Say(field.fieldColours.fg, field.fieldColours.bg, field.masked ? std::string_view("*") : echo,
        0);
    CursorTo(entry.row, entry.col);
    return InputStep::kContinue;
  }
  // A control character, an extended key or a key for a full field ends the entry.
  return InputStep::kDone;
}

void Terminal::RefuseKey() {
  if (Online()) SendToLine("\a", false);
  Beep();
}

void Terminal::InputField(const FieldSpec& field, std::string& value) {
  // An entry begun with a caller online ends as Escape does when the carrier drops or
  // the caller stays silent for the time-out, so nobody can hold the line at a prompt.
  // Known before the prompt goes out: a caller who hangs up as it arrives has begun
  // it, and the entry must not turn into a wait for a key at the console.
  const bool callerEntry = Online() || callerSession;
  std::string fallback = value;
  keys_.ReadKey();  // a key already waiting belongs to whatever came before
  value.clear();
  Say(field.promptColours.fg, field.promptColours.bg, field.prompt, 1);
  FieldEntry entry{value, std::move(fallback), local_.row(), local_.col(), local_.col()};
  Say(field.fieldColours.fg, field.fieldColours.bg,
      std::string(static_cast<size_t>(std::max(field.maxLength, 0)), ' '), 0);
  CursorTo(entry.row, entry.col);

  const std::int64_t idleLimitMs = static_cast<std::int64_t>(inputIdleSeconds) * 1000;
  std::int64_t lastKeyMs = clock_.NowMs();
  while (true) {
    std::string unit = callerEntry ? ReadLineInput() : std::string();
    if (unit.empty()) unit = ReadLocalKey();
    if (!unit.empty()) {
      lastKeyMs = clock_.NowMs();
      // A unit of several characters (fast typing, a paste) is taken key by key, so a
      // burst that ends in Enter ends the entry and nothing overfills the field.
      const bool extendedKey = unit[0] == '\0' && unit.size() == 2 && !callerEntry;
      if (extendedKey) return;
      for (std::size_t i = 0; i < unit.size(); ++i) {
        if (InputKey(field, unit[i], entry) != InputStep::kDone) continue;
        // A caller's keys after the Enter (the next answer typed ahead) are kept; an
        // LF or NUL right after it is part of the Enter.
        if (callerEntry && unit[i] == '\r') {
          std::size_t rest = i + 1;
          if (rest < unit.size() && (unit[rest] == '\n' || unit[rest] == '\0')) ++rest;
          lineTypeahead_ = unit.substr(rest);
        }
        return;
      }
      continue;
    }
    if (callerEntry) {
      if (!Online()) return;
      if (idleLimitMs > 0 && clock_.NowMs() - lastKeyMs >= idleLimitMs) return;
    } else if (NobodyAtConsole() || (field.endsOnRing && RingIndicator(comPort))) {
      return;  // ends as Escape does
    }
    std::int64_t deadline = clock_.NowMs() + 100;
    if (callerEntry && idleLimitMs > 0) deadline = std::min(deadline, lastKeyMs + idleLimitMs);
    SleepForInput(deadline);
  }
}

void Terminal::EraseLastChar(std::string& value, int fg, int bg) {
  local_.SetColour(fg, bg);
  const int row = local_.row();
  const int col = local_.col();
  if (col <= 1) {
    local_.Print(" ");
    local_.Locate(row, 1);
    local_.ShowCursor(true);
  } else {
    local_.Locate(row, col - 1);
    local_.Print(" ");
    local_.Locate(row, col - 1);
  }
  Say(fg, bg, "\b \x1b[D", 0);
  if (chatLog != nullptr && chatLog->IsOpen()) chatLog->EraseLastByte();
  if (!value.empty()) value.pop_back();
}

std::string Terminal::WaitEitherKey() {
  // As for an entry: a wait begun with a caller online ends when the carrier drops or
  // nothing comes for the caller time-out.
  const bool callerWait = Online() || callerSession;
  const std::int64_t idleLimitMs = static_cast<std::int64_t>(inputIdleSeconds) * 1000;
  const std::int64_t endMs = clock_.NowMs() + idleLimitMs;
  while (true) {
    std::string key = ReadLocalKey();
    if (!key.empty()) return key;
    if (Online()) {
      std::string data = ReadLineInput();
      if (!data.empty()) return data;
    } else if (callerWait || NobodyAtConsole()) {
      return std::string();  // the caller dropped, or nobody is at the console
    }
    std::int64_t deadline = clock_.NowMs() + 100;
    if (callerWait && idleLimitMs > 0) {
      if (clock_.NowMs() >= endMs) return std::string();
      deadline = std::min(deadline, endMs);
    }
    SleepForInput(deadline);
  }
}

// The front end runs unattended: a local wait with nobody at the console (its sysop
// detached, or there is none) cannot get its key. The setup program ends with its
// terminal instead and keeps waiting.
bool Terminal::NobodyAtConsole() {
  return !options_.setupFlavour && keys_.console().Headless();
}

std::string Terminal::WaitKeyPrompt(std::string_view prompt,
                                    const std::function<bool()>& stopAsked) {
  CursorTo(25, 1);
  Say(14, 0, prompt, 0);
  while (true) {
    // Looked at again after every wait: the sysop who saw the prompt may have detached.
    if (keys_.console().Headless() || (stopAsked && stopAsked())) {
      Present();
      return std::string();
    }
    std::string key = ReadLocalKey();
    if (!key.empty()) return key;
    SleepForInput(clock_.NowMs() + 1000);
  }
}

bool Terminal::FileExists(std::string_view dosName) {
  ReturnHome();
  return host::DosFileExists(home_, dosName);
}

// Names are always resolved against the home directory and child programs run as
// separate processes, so the program's own directory never moves: nothing to undo.
void Terminal::ReturnHome() {}

std::filesystem::path Terminal::Resolve(std::string_view dosName) const {
  return host::ResolveDosPath(home_, dosName);
}

void Terminal::Present() {
  keys_.console().Present(local_.buffer());
}

void Terminal::Wait(double seconds) {
  const std::int64_t deadline = clock_.NowMs() + std::llround(seconds * 1000.0);
  while (true) {
    Present();
    keys_.Pump();
    if (clock_.NowMs() >= deadline) return;
    const std::array<int, 1> fds = {keys_.console().InputFd()};
    clock_.SleepUntil(deadline, fds);
  }
}

}  // namespace quorven::common
