// A new connection on its way to the built-in modem.
#pragma once

#include <string>

namespace quorven::host {

// A connection that reaches the modem: accepted by its own listener, or handed over by
// another front door (a different protocol's server, another process) through
// OfferConnection. The modem owns fd from then on.
struct IncomingCall {
  int fd = -1;
  std::string peer;  // "address:port" as PeerAddress reports it; "" when unknown
  bool raw = false;  // no telnet on this connection (bytes pass as they are)
};

}  // namespace quorven::host
