// Output to the local screen and the caller together, and input from both: the
// routines that every text of the program goes through while a caller may be online.
// They never run an event handler; a trap key pressed meanwhile is held by the
// KeyRouter for the next boundary of the caller's flow.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/field_spec.h"
#include "common/key_router.h"
#include "common/local_screen.h"
#include "host/clock.h"
#include "host/line.h"
#include "host/speaker.h"

namespace quorven::common {

// The chat log, as the input routines see it: erasing a character also erases it in
// the log while a chat is recorded.
class ChatLogSink {
 public:
  virtual ~ChatLogSink() = default;
  virtual bool IsOpen() const = 0;
  // Replaces the last byte with a blank and writes the next byte over it, when the log
  // holds more than 2 bytes.
  virtual void EraseLastByte() = 0;
};

// The setup program's copy of the routines differs in a few visible ways.
struct TerminalOptions {
  bool setupFlavour = false;
};

class Terminal {
 public:
  Terminal(host::Clock& clock, host::ScreenBuffer& screen, host::Line* line, KeyRouter& keys,
           host::Speaker* speaker, std::filesystem::path home, TerminalOptions options = {});

  // Shared state read by the routines.
  int comPort = 1;
  bool ansiCaller = false;
  ChatLogSink* chatLog = nullptr;
  // Seconds without a key after which an entry made while a caller is online ends as
  // Escape does (the caller time-out); 0 for no limit.
  int inputIdleSeconds = 0;
  // Set while a caller's session runs: its entries and key waits are the caller's even
  // when the carrier has dropped already (between a menu key and the prompt it opens),
  // so they end at once rather than wait for a key at the console.
  bool callerSession = false;

  // Signals of the line's port (the UART's modem status and control lines).
  bool CarrierPresent(int port);
  bool ClearToSend(int port);
  bool RingIndicator(int port);
  bool DtrRaised(int port);
  bool Online() { return CarrierPresent(comPort); }

  // Output. fg and bg are changed as the colour-sequence rules say.
  void SendText(int& fg, int& bg, std::string_view text, int newline);
  // The same with the colours taken by value.
  void Say(int fg, int bg, std::string_view text, int newline = 0) {
    SendText(fg, bg, text, newline);
  }
  void CursorTo(int row, int col);
  void ClearScreen();
  void RingBell(int count);
  void SendBoxedText(int frameFg, int frameBg, std::string_view text, int textFg, int textBg);
  void ShowLocalNotice(std::string_view message);
  void DrawShadowBox(int bg, int top, int left, int bottom, int right);
  void DrawLocalFrame(int lightFg, int darkFg, int top, int left, int height, int width);
  // Writes to the line when it is open; a complete record gets the record end (CR).
  void SendToLine(std::string_view data, bool recordEnd);

  // Input. value holds the default on entry: Enter alone keeps it, Escape or any other
  // control key ends the entry with what was typed so far. A character the field
  // refuses beeps and is not taken. An entry with no caller online ends as Escape
  // does once nobody is at the front end's console.
  void InputField(const FieldSpec& field, std::string& value);
  void EraseLastChar(std::string& value, int fg, int bg);
  // A local key, else everything that arrived on the line. A wait begun with a caller
  // online ends with an empty key when the carrier drops or nothing comes for
  // inputIdleSeconds, so a screen serving a caller never waits for a key that cannot
  // come; one without a caller ends empty once nobody is at the front end's console.
  std::string WaitEitherKey();
  // Shows the prompt on row 25 and waits for a local key; on a headless console, where
  // no key can come, it returns empty at once, and empty too once stopAsked says so (a
  // service manager's stop must not wait for the sysop).
  std::string WaitKeyPrompt(std::string_view prompt,
                            const std::function<bool()>& stopAsked = nullptr);
  // Everything waiting on the line (empty when the port is closed).
  std::string ReadLineInput();
  // The next local plain key as DOS reads it (one character, or NUL and a scan code),
  // or empty.
  std::string ReadLocalKey();

  // Files and places.
  bool FileExists(std::string_view dosName);
  void ReturnHome();
  std::filesystem::path Resolve(std::string_view dosName) const;
  const std::filesystem::path& home() const { return home_; }

  // A wait inside a shared routine: the screen is shown and keys are collected, but no
  // handler runs.
  void Wait(double seconds);
  // One beep of the local speaker.
  void Beep();
  // Shows the screen array on the console now.
  void Present();

  LocalScreen& local() { return local_; }
  host::Clock& clock() { return clock_; }
  host::Line* line() { return line_; }
  KeyRouter& keys() { return keys_; }
  host::Speaker* speaker() { return speaker_; }
  const TerminalOptions& options() const { return options_; }

 private:
  bool ColourPathSend(int& fg, int& bg, std::string_view text, int newline);
  // An entry in progress: the value typed so far, the default, and where the cursor
  // stands in the field.
  struct FieldEntry {
    std::string& value;
    const std::string fallback;
    int row;
    int col;
    const int startCol;
  };
  // One character of input; kDone when the entry has ended.
  enum class InputStep { kContinue, kDone };
  InputStep InputKey(const FieldSpec& field, char key, FieldEntry& entry);
  // A refused character: one beep, on the line too (BEL alone, so the caller's cursor
  // stays in the field).
  void RefuseKey();
  void SleepForInput(std::int64_t deadlineMs);
  bool NobodyAtConsole();

  host::Clock& clock_;
  LocalScreen local_;
  host::Line* line_;
  KeyRouter& keys_;
  host::Speaker* speaker_;
  std::filesystem::path home_;
  TerminalOptions options_;
  // What the caller typed after the Enter that ended an entry, for the next read.
  std::string lineTypeahead_;
};

// The ANSI select-graphic-rendition sequence for a colour pair. May change fg and bg
// as the rules say; blink is set when 16 was taken off the foreground.
std::string BuildColourSequence(int& fg, int& bg, bool& blink);

}  // namespace quorven::common
