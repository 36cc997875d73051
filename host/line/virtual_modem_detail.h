// Helpers shared by the virtual modem's source files: descriptor signalling and the
// limits of its I/O loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorven::host::modem_detail {

inline constexpr std::size_t kChunk = 16 * 1024;  // one read or data step
inline constexpr std::size_t kMaxClosing = 32;    // connections flushing before close
inline constexpr int kAcceptsPerWake = 64;
inline constexpr int kReadsPerWake = 4;
inline constexpr std::int64_t kAcceptBackoffMs = 100;
inline constexpr char kBusyMessage[] = "\r\nBUSY\r\n";
inline constexpr char kNoAnswerMessage[] = "\r\nNO ANSWER\r\n";
inline constexpr char kRefusedMessage[] = "\r\nCALL REFUSED\r\n";
inline constexpr std::size_t kMaxEvents = 1024;  // held for TakeEvents

// Throws HostError 68 ("Device unavailable!") with a detail.
[[noreturn]] void Unavailable(const std::string& detail);
// Milliseconds of the system's steady clock.
std::int64_t SteadyMs();
// Makes an eventfd readable, and clears it.
void Signal(int fd);
void Drain(int fd);
// A non-blocking TCP socket listening on address:port (port 0: any free one, told in
// boundPort). Throws HostError 68 when it cannot be bound.
int Listen(const std::string& address, int port, bool sharePort, int& boundPort);
// The far end of a connected socket as "address:port", IPv6 addresses in brackets; ""
// when the socket cannot tell.
std::string PeerOf(int fd);

}  // namespace quorven::host::modem_detail
