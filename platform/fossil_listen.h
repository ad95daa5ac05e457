// The listen: kind of line: a TCP listener that hands over one connection.
#pragma once

#include <cstdint>
#include <string>

namespace quelm::platform {

// Opens a listening TCP socket on the address (numeric IPv4 or IPv6, a host
// name, or empty for every address) and port; -1 when that fails.
int OpenListener(const std::string& address, uint16_t port);
// Waits for one connection, closes the listener and returns the
// connection; -1 when the listener fails.
int AcceptCaller(int listener);

}  // namespace quelm::platform
