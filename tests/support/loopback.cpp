/*
 * Opens a listening socket that the caller must close; a failed step closes it here and returns
 * descriptor -1.
 */
#include "support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quelm::test {

LoopbackListener ListenOnLoopback(int backlog) {
  const int descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) return {};
  // The port stays 0, so the system picks a free one at bind, and getsockname writes it back into
  // address.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(descriptor, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(descriptor, backlog) != 0 ||
      getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(descriptor);
    return {};
  }
  return {descriptor, ntohs(address.sin_port)};
}

}  // namespace quelm::test
