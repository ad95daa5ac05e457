#include "platform/fossil_listen.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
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

namespace {

// The door sends in pieces already (the transmit buffer); waiting for
// acknowledgements would only delay the echo of each key.
void SendAtOnce(int connection) {
  const int on = 1;
  setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int ConnectOnce(const addrinfo& address) {
  // Not close-on-exec, as for an accepted caller: a child program may use it.
  const int connection = socket(address.ai_family, address.ai_socktype, address.ai_protocol);
  if (connection < 0) return -1;
  if (connect(connection, address.ai_addr, address.ai_addrlen) == 0) return connection;
  if (errno == EINTR) {
    // An interrupted connect goes on by itself; calling it again would fail.
    pollfd writable{connection, POLLOUT, 0};
    while (poll(&writable, 1, -1) < 0 && errno == EINTR) {
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(connection, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) return connection;
  }
  close(connection);
  return -1;
}

}  // namespace

int ConnectToHost(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) return -1;
  int connection = -1;
  for (const addrinfo* candidate = found; candidate != nullptr && connection < 0; candidate = candidate->ai_next) {
    connection = ConnectOnce(*candidate);
  }
  freeaddrinfo(found);
  if (connection >= 0) SendAtOnce(connection);
  return connection;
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
  SendAtOnce(connection);
  return connection;
}

}  // namespace quelm::platform
