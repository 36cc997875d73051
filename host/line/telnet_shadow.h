// Follows the telnet command structure of a byte stream (RFC 854) just far enough to
// know when a telnet parser fed the same bytes is surely between commands, so that plain
// data can bypass the parser. Anything unexpected makes it give up for good.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorven::host {

class TelnetShadow {
 public:
  // True when every command seen so far is complete.
  bool BetweenCommands() const { return state_ == State::kData; }
  void Scan(std::string_view bytes);
  // Follows the stream from its start until it is between commands again, at least one
  // byte; returns how many bytes that took (all of them when the command does not end
  // in them, or once the stream is lost).
  std::size_t ScanCommand(std::string_view bytes);
  // True right after IAC SB, where the option byte comes.
  bool AtSubnegotiationOption() const { return state_ == State::kSb; }
  // True right after an IAC inside a sub-negotiation, where only SE or IAC may follow.
  bool AfterIacInSubnegotiation() const { return state_ == State::kSbIac; }
  // Stops vouching for the stream (for example once the parser decompresses it).
  void GiveUp() { state_ = State::kLost; }

 private:
  enum class State { kData, kIac, kOption, kSb, kSbData, kSbIac, kLost };
  void Step(unsigned char c);
  State state_ = State::kData;
};

}  // namespace quorven::host
