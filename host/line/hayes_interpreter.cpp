// Hayes command interpreter; see hayes_interpreter.h.
#include "host/line/hayes_interpreter.h"

#include <cstdio>
#include <optional>

namespace quorven::host {

namespace {

// Indexed by S register number; registers 13 to 31 are not listed and start at 0. S3 (carriage
// return) and S4 (line feed) frame the results, and S2 holds the escape character '+'.
constexpr std::array<std::uint8_t, HayesInterpreter::kRegisters> kDefaultRegisters = {
    0, 0, 43, 13, 10, 8, 2, 50, 2, 6, 14, 95, 50};

struct ResultText {
  HayesResult result;
  int code;
  const char* text;
};
// Each HayesResult needs a row here, since Report uses the row it finds without a null check. The
// number for CONNECT comes from ConnectCode instead.
constexpr ResultText kResults[] = {
    {HayesResult::kOk, 0, "OK"},       {HayesResult::kConnect, 1, "CONNECT"},
    {HayesResult::kRing, 2, "RING"},   {HayesResult::kNoCarrier, 3, "NO CARRIER"},
    {HayesResult::kError, 4, "ERROR"}, {HayesResult::kBusy, 7, "BUSY"},
};

struct SpeedCode {
  long speed;
  int code;
};
constexpr SpeedCode kConnectCodes[] = {{1200, 5},   {2400, 10},  {4800, 11},  {9600, 12},
                                       {7200, 13},  {12000, 14}, {14400, 15}, {19200, 16},
                                       {38400, 17}, {57600, 18}, {115200, 19}};

constexpr const char* kIdentification = "Quorven Virtual Modem";

}  // namespace

// Matches exact speeds only: 9600 gives 12, while 28800 has no row and gives 1.
int ConnectCode(long speed) {
  for (const auto& row : kConnectCodes) {
    if (row.speed == speed) return row.code;
  }
  return 1;
}

// Each row holds prefix, letter, highest number allowed and handler. Execute checks the range
// before it calls, so ATE2 is an error and Echo never sees the 2.
const HayesInterpreter::Row HayesInterpreter::kTable[] = {
    {0, 'A', 0, &HayesInterpreter::Answer},
    {0, 'E', 1, &HayesInterpreter::Echo},
    {0, 'V', 1, &HayesInterpreter::Verbose},
    {0, 'Q', 1, &HayesInterpreter::Quiet},
    {0, 'H', 1, &HayesInterpreter::Hook},
    {0, 'O', 1, &HayesInterpreter::Online},
    {0, 'Z', 1, &HayesInterpreter::Reset},
    {0, 'I', 9, &HayesInterpreter::Identify},
    {0, 'S', kRegisters - 1, &HayesInterpreter::Registers},
    {'&', 'F', 0, &HayesInterpreter::Reset},
    {'&', 'C', 1, &HayesInterpreter::CarrierOption},
    {'&', 'D', 3, &HayesInterpreter::DtrOption},
    // Settings of a real modem's speaker, dialling and flow control: accepted so that
    // common initialisation strings work, without effect on a virtual line.
    {0, 'M', 3, &HayesInterpreter::Accepted},
    {0, 'L', 3, &HayesInterpreter::Accepted},
    {0, 'X', 4, &HayesInterpreter::Accepted},
    {0, 'B', 1, &HayesInterpreter::Accepted},
    {0, 'N', 1, &HayesInterpreter::Accepted},
    {0, 'W', 2, &HayesInterpreter::Accepted},
    {'&', 'K', 6, &HayesInterpreter::Accepted},
    {'&', 'Q', 6, &HayesInterpreter::Accepted},
    {'&', 'S', 1, &HayesInterpreter::Accepted},
    {'&', 'W', 1, &HayesInterpreter::Accepted},
};

// The reader has no control characters from the registers until this call hands them over.
HayesInterpreter::HayesInterpreter(HayesHost& host) : host_(host), reader_(*this) {
  ResetSettings();
}

// Keeps lastLine_, so a repeat after a reset still runs the last line. The registers must be
// restored before the reader is given S3 and S5 from them.
void HayesInterpreter::ResetSettings() {
  echo_ = true;
  verbose_ = true;
  quiet_ = false;
  carrierMode_ = 1;
  dtrMode_ = 2;
  registers_ = kDefaultRegisters;
  reader_.SetControlChars(static_cast<char>(registers_[3]), static_cast<char>(registers_[5]));
}

std::size_t HayesInterpreter::Feed(std::string_view bytes) {
  // Byte by byte, so that a command that turns echo off stops echoing what follows it.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Echo comes before reading, so the typed line end reaches the program ahead of the result it
    // causes.
    if (echo_ && host_.EchoAllowed()) host_.ToProgram(bytes.substr(i, 1));
    reader_.Feed(bytes.substr(i, 1));
    // The bytes left over are no longer commands. If ATO goes back on line, "ATO\rhello" returns 4
    // and "hello" stays with the caller.
    if (!host_.AcceptsCommands()) return i + 1;
  }
  return bytes.size();
}

void HayesInterpreter::Report(HayesResult result) {
  if (quiet_) return;
  const ResultText* row = nullptr;
  for (const auto& r : kResults) {
    if (r.result == result) row = &r;
  }
  const bool connect = result == HayesResult::kConnect;
  // The numeric form ends in S3 alone, with nothing in front. With default registers, CONNECT at
  // 9600 is "12\r" here and "\r\nCONNECT 9600\r\n" in the verbose form.
  if (!verbose_) {
    std::string out = std::to_string(connect ? ConnectCode(host_.ConnectSpeed()) : row->code);
    out.push_back(static_cast<char>(registers_[3]));
    host_.ToProgram(out);
    return;
  }
  std::string text = row->text;
  if (connect) text.append(" ").append(std::to_string(host_.ConnectSpeed()));
  SendInfo(text);
}

// Verbose results and information texts: S3 S4 text S3 S4.
void HayesInterpreter::SendInfo(std::string_view text) {
  // Two bytes without a terminator, so the appends below give the length; a register set to 0 is
  // still sent as a byte. Quiet mode is not looked at here, so information texts appear under ATQ1
  // too.
  const char lineEnd[] = {static_cast<char>(registers_[3]), static_cast<char>(registers_[4])};
  std::string out;
  out.reserve(text.size() + 4);
  out.append(lineEnd, 2).append(text).append(lineEnd, 2);
  host_.ToProgram(out);
}

// Stored before it runs, so a line that ends in an error can be repeated as well.
void HayesInterpreter::OnCommandLine(std::string_view body) {
  lastLine_.assign(body);
  Execute(lastLine_);
}

void HayesInterpreter::OnLineTooLong() {
  Report(HayesResult::kError);
}

void HayesInterpreter::OnRepeatLast() {
  const std::string line = lastLine_;
  Execute(line);
}

// The line is split as a whole first, so one that cannot be split changes nothing. Later errors do
// not undo earlier commands: ATE0V5 turns echo off and then reports ERROR.
void HayesInterpreter::Execute(std::string_view body) {
  const std::optional<std::vector<AtCommand>> commands = SplitAtCommands(body);
  if (!commands) {
    Report(HayesResult::kError);
    return;
  }
  for (const AtCommand& cmd : *commands) {
    const Row* row = nullptr;
    for (const Row& r : kTable) {
      if (r.prefix == cmd.prefix && r.letter == cmd.letter) row = &r;
    }
    if (row == nullptr || cmd.number > row->maxNumber) {
      Report(HayesResult::kError);
      return;
    }
    const Outcome outcome = (this->*row->handler)(cmd);
    if (outcome == Outcome::kError) Report(HayesResult::kError);
    // A handler that stops the line has dealt with its own result, so no OK follows and the
    // remaining commands are dropped.
    if (outcome != Outcome::kNext) return;
  }
  Report(HayesResult::kOk);
}

// Sends nothing on success, because the host reports CONNECT once the call is up.
HayesInterpreter::Outcome HayesInterpreter::Answer(const AtCommand&) {
  if (!host_.Answer()) Report(HayesResult::kNoCarrier);
  return Outcome::kStop;
}

HayesInterpreter::Outcome HayesInterpreter::Echo(const AtCommand& c) {
  echo_ = c.number == 1;
  return Outcome::kNext;
}

HayesInterpreter::Outcome HayesInterpreter::Verbose(const AtCommand& c) {
  verbose_ = c.number == 1;
  return Outcome::kNext;
}

HayesInterpreter::Outcome HayesInterpreter::Quiet(const AtCommand& c) {
  quiet_ = c.number == 1;
  return Outcome::kNext;
}

// Any number other than 1 hangs up.
HayesInterpreter::Outcome HayesInterpreter::Hook(const AtCommand& c) {
  if (c.number == 1) {
    host_.GoOffHook();
  } else {
    host_.HangUp();
  }
  return Outcome::kNext;
}

HayesInterpreter::Outcome HayesInterpreter::Online(const AtCommand&) {
  Report(host_.ReturnOnline() ? HayesResult::kConnect : HayesResult::kNoCarrier);
  return Outcome::kStop;
}

// Serves both ATZ and AT&F. The call ends before the settings change, so anything reported while
// hanging up still follows the old ones. Commands after it on the line act on the defaults: ATZE0
// leaves echo off.
HayesInterpreter::Outcome HayesInterpreter::Reset(const AtCommand&) {
  host_.HangUp();
  ResetSettings();
  return Outcome::kNext;
}

HayesInterpreter::Outcome HayesInterpreter::Identify(const AtCommand&) {
  SendInfo(kIdentification);
  return Outcome::kNext;
}

HayesInterpreter::Outcome HayesInterpreter::Registers(const AtCommand& c) {
  if (c.op == '?') {
    // Room for three digits and the terminator; a register holds at most 255, and 13 is shown as
    // "013".
    char text[4];
    std::snprintf(text, sizeof text, "%03d", registers_[c.number]);
    SendInfo(text);
  } else {
    registers_[c.number] = static_cast<std::uint8_t>(c.value);
    // The reader is told after each write, so that a new S3 or S5 applies from the next byte on.
    reader_.SetControlChars(static_cast<char>(registers_[3]), static_cast<char>(registers_[5]));
  }
  return Outcome::kNext;
}

// A negative number passes the table's range check, so it is turned into 0 here; DtrOption does
// the same.
HayesInterpreter::Outcome HayesInterpreter::CarrierOption(const AtCommand& c) {
  carrierMode_ = c.number < 0 ? 0 : c.number;
  return Outcome::kNext;
}

HayesInterpreter::Outcome HayesInterpreter::DtrOption(const AtCommand& c) {
  dtrMode_ = c.number < 0 ? 0 : c.number;
  return Outcome::kNext;
}

// The table's range still applies, so ATX5 is an error although ATX4 does nothing.
HayesInterpreter::Outcome HayesInterpreter::Accepted(const AtCommand&) {
  return Outcome::kNext;
}

}  // namespace quorven::host
