// What the sysop's FOSSIL_COM<n> value says the caller's line is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelm::platform {

enum class LineKind : uint8_t {
  kDevice,      // a serial device or a pseudo-terminal, opened by path
  kDescriptor,  // fd:N, a descriptor the BBS left open
  kStdio,       // descriptors 0 (in) and 1 (out)
  kListen,      // listen:ADDR:PORT, one TCP connection accepted at open
  kConnect,     // connect:HOST:PORT, the door connects to a port the BBS opened
};

struct LineConfig {
  LineKind kind = LineKind::kStdio;
  std::string path;      // kDevice
  int descriptor = -1;   // kDescriptor
  std::string address;   // kListen, kConnect: a numeric address or a host name, without brackets
  uint16_t port = 0;     // kListen, kConnect
  bool telnet = false;   // the line speaks telnet
  bool utf8 = false;     // the caller's terminal speaks UTF-8, not code page 437
};

// Parses a value such as "/dev/ttyS0", "fd:3", "stdio", "listen:127.0.0.1:2323",
// "listen:[::1]:2323" or "connect:127.0.0.1:4000", each optionally followed
// by ",telnet" and ",utf8" in either order. Nothing for a value that names
// no line.
std::optional<LineConfig> ParseLineConfig(std::string_view value);

// The environment variable that configures a FOSSIL port (0 is COM1).
std::string LineVariableName(uint16_t port);

// The lines of every FOSSIL_COM<n> the environment sets (any n), read by
// ParseLineConfig as the driver reads them; a value that names no line is
// left out.
std::vector<LineConfig> ConfiguredLines();

}  // namespace quelm::platform
