// The listen: and connect: kinds of line: a TCP listener that hands over
// one connection, and a connection to a port the BBS opened for the door.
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
// Connects to the host (numeric IPv4 or IPv6, or a host name) and port;
// -1 when no address of it answers.
int ConnectToHost(const std::string& host, uint16_t port);

}  // namespace quelm::platform
