// The character set of a call on the built-in modem: code page 437 as the program
// writes it, or UTF-8 for a caller whose terminal takes it, forced by the device
// options or found out by the modem itself.
//
// Finding out: the program asks for the cursor position once at the start of a call
// to tell ANSI terminals (ESC [6n). When the caller's first bytes after that query are
// a cursor-position report (an ANSI terminal), the modem draws U+00A2 (two bytes in
// UTF-8) where the cursor is, asks for the position itself, and blanks the two cells
// again at once. A UTF-8 terminal has moved one column, a byte terminal two. The
// modem's report is taken out of the caller's data; the program's own report and
// everything before it reach the program untouched. A caller without ANSI gets
// nothing. Program data that comes while the modem's question is open waits for the
// answer at most holdMs, then goes as code page 437 (the call stays so); an answer
// that comes later is still taken out of the caller's data, unless the program has
// asked for the cursor position again meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/line/charset_stream.h"

namespace quorven::host {

enum class CharsetMode { kAuto, kUtf8, kCp437 };

struct CharsetTimes {
  int answerMs = 2000;                // how long a cursor-position report is waited for
  int holdMs = 50;                    // how long program data waits for the modem's answer
  std::size_t holdBytes = 64 * 1024;  // program data held at most
};

class CallCharsetEvents {
 public:
  virtual ~CallCharsetEvents() = default;
  // Bytes for the caller's connection (before telnet).
  virtual void CharsetToCaller(std::string_view bytes) = 0;
  // Caller bytes for the program, in code page 437.
  virtual void CharsetToProgram(std::string_view bytes) = 0;
};

// Parses a cursor-position report ESC [ row ; column R, a byte at a time.
class CursorReport {
 public:
  enum class Step { kMore, kDone, kNotOne };
  Step Feed(char c);
  void Restart() { part_ = 0; }
  bool Started() const { return part_ > 0; }
  int Row() const { return row_ == 0 ? 1 : row_; }
  int Column() const { return column_ == 0 ? 1 : column_; }

 private:
  int part_ = 0;  // 0 before ESC, 1 after it, 2 in the row, 3 in the column
  int row_ = 0;
  int column_ = 0;
  int digits_ = 0;
};

class CallCharset {
 public:
  CallCharset(CallCharsetEvents& events, CharsetMode mode, CharsetTimes times);

  // Program data for the caller.
  void FromProgram(std::string_view bytes, std::int64_t nowMs);
  // Caller data after telnet. What it makes for the caller (the modem's question, held
  // program data) waits until Service, so that nothing is sent from inside a receive.
  void FromCaller(std::string_view bytes, std::int64_t nowMs);
  // Sends what waits for the caller and acts on timers that are due.
  void Service(std::int64_t nowMs);
  // The call ends: program data held for the modem's answer goes as it is.
  void Release();
  // When Service has something to do; nullopt for never.
  std::optional<std::int64_t> Deadline() const;
  bool Utf8() const { return utf8_; }
  // Caller bytes held back to see whether they are the modem's report; they go on
  // with the next ones.
  std::size_t CallerBytesHeld() const { return pending_.size(); }

 private:
  enum class Stage { kWatchQuery, kWatchReport, kProbing, kLate, kSettled };

  void Settle(bool utf8);
  void GiveUp();
  void Probe(int row, int column, std::int64_t nowMs);
  std::size_t SeesQuery(std::string_view bytes);
  void WatchQuery(std::string_view bytes, std::int64_t nowMs);
  void WatchReport(std::string_view bytes, std::int64_t nowMs);
  void FilterReport(std::string_view bytes, std::int64_t nowMs);
  void ReportFound();
  void ReleasePending();
  void ToCaller(std::string_view bytes);
  void ToProgram(std::string_view bytes);
  void Flush();

  CallCharsetEvents& events_;
  const CharsetTimes times_;
  Stage stage_;
  bool utf8_ = false;
  std::size_t queryMatched_ = 0;  // bytes of ESC [6n seen so far
  CursorReport report_;
  std::int64_t reportDueMs_ = 0;  // the end of the wait for a report
  int probeRow_ = 0;
  int probeColumn_ = 0;
  std::string pending_;  // caller bytes that may be the modem's report
  std::int64_t pendingDueMs_ = 0;
  std::string held_;  // program data waiting for the answer
  std::int64_t heldDueMs_ = 0;
  std::string forCaller_;
  bool receiving_ = false;  // inside FromCaller
  Cp437ToUtf8Stream encode_;
  Utf8ToCp437Stream decode_;
};

}  // namespace quorven::host
