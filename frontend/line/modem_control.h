// The front end's modem operations: the open text of the port, initialising the modem,
// answering a call, hanging up, taking the line off hook, reading the connect speed
// and showing the modem's responses while idle.
#pragma once

#include <string>
#include <string_view>

namespace quorven::frontend {

class Node;

class ModemControl {
 public:
  explicit ModemControl(Node& node) : node_(node) {}

  // "COM<port>:<speed>,N,8,1" with ",IR<n>" when the interrupt line is not 3 or 4.
  std::string BuildComSpec() const;
  void InitModem();
  // Answers a ringing line; on carrier runs the caller session and returns when it ends.
  void AnswerCall();
  void HangUpCaller();
  // Keys H and G of the idle screen.
  void HangUpFromIdle();
  // Key O of the idle screen.
  void TakeOffHook();
  // The serial receive event's handler while no caller is online.
  void ModemActivity();
  // Sends a configured command (already ending in CR LF) with the record end.
  void SendCommand(const std::string& command);

  // The connect speed from the modem's response (result in maxBaud).
  static void ConnectSpeed(std::string_view answerCommand, std::string modemInput, std::string& maxBaud,
                           std::string_view configuredSpeed);
  static void CleanResponse(std::string& text);

 private:
  Node& node_;
};

}  // namespace quorven::frontend
