#include "platform/fossil_listen.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace quelm::platform {

namespace {

// Only one caller is ever accepted; a second one waits in no queue.
constexpr int kListenBacklog = 1;

int ListenOn(const addrinfo& address) {
  const int listener = socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC, address.ai_protocol);
  if (listener < 0) return -1;
  // A door restarted on the same port must not wait for old connections to time out.
  const int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(listener, address.ai_addr, address.ai_addrlen) == 0 && listen(listener, kListenBacklog) == 0) {
    return listener;
  }
  close(listener);
  return -1;
}

}  // namespace

int OpenListener(const std::string& address, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(address.empty() ? nullptr : address.c_str(), service.c_str(), &hints, &found) != 0) return -1;
  int listener = -1;
  for (const addrinfo* candidate = found; candidate != nullptr && listener < 0; candidate = candidate->ai_next) {
    listener = ListenOn(*candidate);
  }
  freeaddrinfo(found);
  return listener;
}

int AcceptCaller(int listener) {
  int connection = -1;
  while (connection < 0) {
    // Not close-on-exec: a child program may use the caller's connection.
    connection = accept(listener, nullptr, nullptr);
    if (connection < 0 && errno != EINTR && errno != ECONNABORTED) break;
  }
  close(listener);
  if (connection < 0) return -1;
  // The door sends in pieces already (the transmit buffer); waiting for
  // acknowledgements would only delay the echo of each key.
  const int on = 1;
  setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return connection;
}

}  // namespace quelm::platform
