// The line as a child program finds it on the caller's terminal: 8-bit clean, no echo,
// no translation of CR or LF, no signal or flow-control keys, reads that wait for one
// byte. The same for the virtual modem's pseudo-terminal and a real serial port.
#pragma once

namespace quorven::host {

// Sets the terminal on fd to that state with 8 data bits and no parity; speed, stop bits,
// flow control and the carrier setting (CLOCAL) are left as they are. Returns false (errno set)
// when the terminal refuses.
bool SetChildLine(int fd);

}  // namespace quorven::host
