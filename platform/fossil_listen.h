// The listen: and connect: kinds of line: a TCP listener that hands over
// one connection, and a connection to a port the BBS opened for the door.
//
// Every wait here (for a host name's addresses, for a caller to connect, for
// a connection to be answered) watches the clock, the termination flag (and
// the wake pipe a signal writes to) and the sysop's keys together: a request
// to end the door ends it at once, and so do Ctrl-C and Esc at the console.
#pragma once

#include <cstdint>
#include <string>

namespace quelm::platform {

// How long connect: tries in all: the look-up of a host name and every
// address it gives together.
constexpr int64_t kConnectLimitNanoseconds = 15'000'000'000;

// How a wait for the caller's connection ended.
enum class CallerWaitEnd : uint8_t {
  kConnected,
  kFailed,          // the address cannot be used or nobody answers there; the reason says why
  kTimedOut,        // connect: no answer within the limit
  kEndRequested,    // a termination signal came
  kEndedAtConsole,  // the sysop pressed Ctrl-C or Esc
};

struct CallerConnection {
  int descriptor = -1;  // the connection, for kConnected
  CallerWaitEnd end = CallerWaitEnd::kFailed;
  std::string reason;  // what went wrong, in the system's words
};

// Opens a listening TCP socket on the address (numeric IPv4 or IPv6, a host
// name, or empty for every address) and port. Its descriptor in
// `descriptor` when that works.
CallerConnection OpenListener(const std::string& address, uint16_t port);
// Waits, without a bound, for one connection; closes the listener and
// returns the connection.
CallerConnection AcceptCaller(int listener);
// Connects to the host (numeric IPv4 or IPv6, or a host name) and port,
// trying its addresses in turn for no longer than the limit in all.
CallerConnection ConnectToHost(const std::string& host, uint16_t port,
                               int64_t limit_nanoseconds = kConnectLimitNanoseconds);

}  // namespace quelm::platform
