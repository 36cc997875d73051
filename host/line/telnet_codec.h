// The telnet layer between a caller's TCP connection and the modem (RFC 854, 856, 857,
// 858, through libtelnet): offers to echo and to suppress go-ahead, accepts binary
// mode, refuses every other option, removes all telnet commands and sub-negotiations
// from the caller's data, turns the telnet newlines CR LF and CR NUL into one CR, and
// doubles IAC in what is sent. Nothing the caller negotiates leaves this layer. In raw
// mode bytes pass both ways untouched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "host/line/telnet_shadow.h"

struct telnet_t;
union telnet_event_t;

namespace quorven::host {

class TelnetCodecEvents {
 public:
  virtual ~TelnetCodecEvents() = default;
  // Caller data for the program.
  virtual void OnCallerData(std::string_view bytes) = 0;
  // Bytes to put on the connection.
  virtual void OnWireBytes(std::string_view bytes) = 0;
};

// Plain data, doubled IACs included, bypasses libtelnet's byte-by-byte loops both ways;
// kLibraryOnly hands every byte to libtelnet, as the reference the fast paths are
// checked against.
enum class TelnetPaths { kFast, kLibraryOnly };

class TelnetCodec {
 public:
  TelnetCodec(TelnetCodecEvents& events, bool raw, TelnetPaths paths = TelnetPaths::kFast);
  ~TelnetCodec();
  TelnetCodec(const TelnetCodec&) = delete;
  TelnetCodec& operator=(const TelnetCodec&) = delete;

  // Sends the option offers; call once the connection is up.
  void Start();
  // Bytes received from the caller.
  void Receive(std::string_view bytes);
  // Program data for the caller.
  void Send(std::string_view bytes);
  // Sub-negotiations too long to hold, discarded whole.
  std::uint64_t OverlongSubnegotiations() const { return overlong_; }

 private:
  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* user);
  void Handle(const telnet_event_t& event);
  std::size_t TakeData(std::string_view bytes);
  void FeedLibrary(std::string_view bytes);
  void DataFromCaller(std::string_view bytes);
  char* Scratch(std::size_t size);

  TelnetCodecEvents& events_;
  bool raw_;
  bool fast_;
  std::vector<char> scratch_;  // undoubled or doubled bytes on their way
  std::vector<char> joined_;   // caller data with its telnet newlines made one CR
  telnet_t* telnet_ = nullptr;
  TelnetShadow shadow_;
  TelnetShadow fed_;  // follows what libtelnet itself has been given
  bool afterCr_ = false;
  bool discarding_ = false;  // inside a sub-negotiation that overflowed libtelnet's buffer
  std::uint64_t overlong_ = 0;
};

}  // namespace quorven::host
