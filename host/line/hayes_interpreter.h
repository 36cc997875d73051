// The command side of a Hayes modem: settings and S registers, the AT commands applied
// from a dispatch table, and result codes formatted as the settings say (verbose or
// numeric, quiet). What a command does to the call is asked of a HayesHost.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/line/at_command.h"
#include "host/line/at_reader.h"

namespace quorven::host {

enum class HayesResult { kOk, kConnect, kRing, kNoCarrier, kError, kBusy };

// What the modem does for the interpreter. Called from within Feed().
class HayesHost {
 public:
  virtual ~HayesHost() = default;
  // Bytes for the program (echo, results, information texts).
  virtual void ToProgram(std::string_view bytes) = 0;
  // Starts answering a ringing call (the host reports CONNECT once the call is up);
  // false when nothing rings.
  virtual bool Answer() = 0;
  // Goes on hook, ending a call if one is up.
  virtual void HangUp() = 0;
  virtual void GoOffHook() = 0;
  // Back on line with a held call; false when no call is held.
  virtual bool ReturnOnline() = 0;
  // The speed reported with CONNECT (the speed the port was opened with).
  virtual long ConnectSpeed() const = 0;
  // False when something else echoes the typed commands already.
  virtual bool EchoAllowed() const = 0;
  // False once a command has left command mode (answering, back on line).
  virtual bool AcceptsCommands() const = 0;
};

class HayesInterpreter : private AtReaderEvents {
 public:
  static constexpr int kRegisters = 32;

  explicit HayesInterpreter(HayesHost& host);
  // Bytes the program sends in command mode: echoed when echo is on, then read.
  // Stops after a byte whose command left command mode; returns the bytes taken.
  std::size_t Feed(std::string_view bytes);
  // Sends a result code unless quiet; CONNECT carries the speed.
  void Report(HayesResult result);
  // Factory settings (ATZ, AT&F); does not touch the call.
  void ResetSettings();

  int Register(int n) const { return registers_[n]; }
  void SetRegister(int n, int value) { registers_[n] = static_cast<std::uint8_t>(value); }
  int DtrMode() const { return dtrMode_; }          // &D0-&D3
  int CarrierMode() const { return carrierMode_; }  // &C0-&C1
  char EscapeChar() const { return static_cast<char>(registers_[2]); }
  int AutoAnswerRings() const { return registers_[0]; }

 private:
  enum class Outcome { kNext, kStop, kError };
  using Handler = Outcome (HayesInterpreter::*)(const AtCommand&);
  struct Row {
    char prefix;
    char letter;
    int maxNumber;
    Handler handler;
  };
  static const Row kTable[];

  void OnCommandLine(std::string_view body) override;
  void OnLineTooLong() override;
  void OnRepeatLast() override;
  void Execute(std::string_view body);
  void SendInfo(std::string_view text);

  Outcome Answer(const AtCommand&);
  Outcome Echo(const AtCommand& c);
  Outcome Verbose(const AtCommand& c);
  Outcome Quiet(const AtCommand& c);
  Outcome Hook(const AtCommand& c);
  Outcome Online(const AtCommand&);
  Outcome Reset(const AtCommand&);
  Outcome Identify(const AtCommand&);
  Outcome Registers(const AtCommand& c);
  Outcome CarrierOption(const AtCommand& c);
  Outcome DtrOption(const AtCommand& c);
  Outcome Accepted(const AtCommand&);

  HayesHost& host_;
  AtReader reader_;
  std::string lastLine_;
  bool echo_ = true;
  bool verbose_ = true;
  bool quiet_ = false;
  int carrierMode_ = 1;
  int dtrMode_ = 2;
  std::array<std::uint8_t, kRegisters> registers_{};
};

// The numeric result code for CONNECT at a speed (1 for speeds without a code).
int ConnectCode(long speed);

}  // namespace quorven::host
