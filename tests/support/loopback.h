// A TCP port on the loopback address for a test to listen on, as a BBS that
// opens a port for its door (connect:) does.
#pragma once

#include <cstdint>

namespace quelm::test {

struct LoopbackListener {
  int descriptor = -1;  // -1 when the port could not be had
  uint16_t port = 0;
};

// A listening socket on 127.0.0.1 with a port the system chose.
LoopbackListener ListenOnLoopback(int backlog = 1);

}  // namespace quelm::test
