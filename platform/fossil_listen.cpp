#include "platform/fossil_listen.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/event_wait.h"
#include "platform/termination.h"

namespace quelm::platform {

namespace {

// Only one caller is ever accepted; a second one waits in no queue.
constexpr int kListenBacklog = 1;
// The BIOS keys that end a wait for a caller at the sysop's keyboard.
constexpr uint8_t kCtrlC = 3;
constexpr uint8_t kEscape = 27;

enum class WaitEnd : uint8_t { kReady, kTimedOut, kEndRequested, kEndedAtConsole };

CallerWaitEnd Unready(WaitEnd end) {
  switch (end) {
    case WaitEnd::kReady: return CallerWaitEnd::kConnected;
    case WaitEnd::kTimedOut: return CallerWaitEnd::kTimedOut;
    case WaitEnd::kEndRequested: return CallerWaitEnd::kEndRequested;
    case WaitEnd::kEndedAtConsole: return CallerWaitEnd::kEndedAtConsole;
  }
  return CallerWaitEnd::kFailed;
}

CallerConnection Failed(std::string reason) { return CallerConnection{-1, CallerWaitEnd::kFailed, std::move(reason)}; }

// The sysop's keys typed meanwhile: Ctrl-C or Esc ends the wait, any other
// key is for nobody yet and is dropped.
bool SysopEndsTheWait() {
  Console& console = TheConsole();
  while (console.KeyPressed()) {
    const BiosKey key = console.ReadKey();
    if (key.character == kCtrlC || key.character == kEscape) return true;
  }
  return false;
}

// Waits until the descriptor is readable (or writable), the monotonic
// deadline passes, a termination request comes or the sysop ends the wait.
// The clock's wait watches the wake pipe, so a signal that comes after the
// flag was looked at still ends it at once.
WaitEnd WaitFor(int descriptor, bool output, int64_t deadline) {
  Clock& clock = TheClock();
  for (;;) {
    if (TerminationRequested()) return WaitEnd::kEndRequested;
    if (SysopEndsTheWait()) return WaitEnd::kEndedAtConsole;
    pollfd ready{descriptor, static_cast<short>(output ? POLLOUT : POLLIN), 0};
    if (poll(&ready, 1, 0) > 0) return WaitEnd::kReady;
    if (clock.MonotonicNanoseconds() >= deadline) return WaitEnd::kTimedOut;
    const Console& console = TheConsole();
    const std::array<WatchedDescriptor, 2> watched{WatchedDescriptor{descriptor, !output, output},
                                                   WatchedDescriptor{console.InputDescriptor(), true, false}};
    // A lone ESC becomes the key only after a pause the console names.
    clock.WaitUntilReady(std::min(deadline, console.WakeDeadline()), watched);
  }
}

struct AddressListDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListDeleter>;

// A host name's look-up, done in a thread of its own: the resolver's own
// waits cannot be cut short, and the door's wait must be. A look-up given
// up on finishes in the background and frees what it found.
struct Lookup {
  int ready[2] = {-1, -1};
  std::atomic<bool> done{false};
  addrinfo* found = nullptr;
  int error = 0;
  int system_error = 0;
  ~Lookup() {
    if (found != nullptr) freeaddrinfo(found);
    for (int end : ready) {
      if (end >= 0) close(end);
    }
  }
};

std::string LookupReason(int error, int system_error) {
  return error == EAI_SYSTEM ? std::strerror(system_error) : gai_strerror(error);
}

// The addresses of a host (empty: every address of this machine, for a
// listener), numeric ones at once and names by a look-up bounded by the
// deadline.
WaitEnd Resolve(const std::string& host, uint16_t port, bool passive, int64_t deadline, AddressList& addresses,
                std::string& reason) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
  const std::string service = std::to_string(port);
  addrinfo numeric = hints;
  numeric.ai_flags |= AI_NUMERICHOST;
  addrinfo* found = nullptr;
  int error = getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &numeric, &found);
  int system_error = errno;
  if (error == EAI_NONAME && !host.empty()) {
    auto lookup = std::make_shared<Lookup>();
    if (pipe2(lookup->ready, O_CLOEXEC | O_NONBLOCK) != 0) {
      reason = std::strerror(errno);
      addresses.reset();
      return WaitEnd::kReady;
    }
    try {
      std::thread([lookup, host, service, hints] {
        addrinfo* got = nullptr;
        lookup->error = getaddrinfo(host.c_str(), service.c_str(), &hints, &got);
        lookup->system_error = errno;
        lookup->found = got;
        lookup->done.store(true, std::memory_order_release);
        const char byte = 1;
        (void)!write(lookup->ready[1], &byte, 1);
      }).detach();
    } catch (const std::system_error& failure) {
      reason = failure.what();
      addresses.reset();
      return WaitEnd::kReady;
    }
    const WaitEnd end = WaitFor(lookup->ready[0], false, deadline);
    if (end != WaitEnd::kReady) return end;
    if (!lookup->done.load(std::memory_order_acquire)) return WaitEnd::kTimedOut;
    found = std::exchange(lookup->found, nullptr);
    error = lookup->error;
    system_error = lookup->system_error;
  }
  addresses.reset(found);
  if (error != 0) reason = LookupReason(error, system_error);
  return WaitEnd::kReady;
}

int ListenOn(const addrinfo& address) {
  const int listener =
      socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol);
  if (listener < 0) return -1;
  // A door restarted on the same port must not wait for old connections to time out.
  const int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(listener, address.ai_addr, address.ai_addrlen) == 0 && listen(listener, kListenBacklog) == 0) {
    return listener;
  }
  const int error = errno;
  close(listener);
  errno = error;
  return -1;
}

// The door sends in pieces already (the transmit buffer); waiting for
// acknowledgements would only delay the echo of each key.
void SendAtOnce(int connection) {
  const int on = 1;
  setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The connection is handed on (to the line, and to a child program) as
// connect(2) and accept(2) would have left it: blocking.
void MakeBlocking(int connection) {
  const int flags = fcntl(connection, F_GETFL);
  if (flags >= 0) fcntl(connection, F_SETFL, flags & ~O_NONBLOCK);
}

CallerConnection ConnectOnce(const addrinfo& address, int64_t deadline) {
  // Not close-on-exec, as for an accepted caller: a child program may use it.
  const int connection = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK, address.ai_protocol);
  if (connection < 0) return Failed(std::strerror(errno));
  if (connect(connection, address.ai_addr, address.ai_addrlen) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) {
      CallerConnection failed = Failed(std::strerror(errno));
      close(connection);
      return failed;
    }
    // The connection goes on by itself; it is made, or has failed, once
    // the socket is writable.
    const WaitEnd end = WaitFor(connection, true, deadline);
    int error = 0;
    socklen_t length = sizeof error;
    if (end == WaitEnd::kReady && getsockopt(connection, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (end != WaitEnd::kReady || error != 0) {
      close(connection);
      return end != WaitEnd::kReady ? CallerConnection{-1, Unready(end), {}} : Failed(std::strerror(error));
    }
  }
  MakeBlocking(connection);
  SendAtOnce(connection);
  return CallerConnection{connection, CallerWaitEnd::kConnected, {}};
}

}  // namespace

CallerConnection OpenListener(const std::string& address, uint16_t port) {
  AddressList addresses;
  std::string reason;
  // The look-up of the listener's own address is bounded as connect:'s is;
  // the wait for a caller afterwards is not.
  const int64_t deadline = TheClock().MonotonicNanoseconds() + kConnectLimitNanoseconds;
  const WaitEnd end = Resolve(address, port, true, deadline, addresses, reason);
  if (end != WaitEnd::kReady) return CallerConnection{-1, Unready(end), {}};
  if (!addresses) return Failed(reason);
  int error = 0;
  for (const addrinfo* candidate = addresses.get(); candidate != nullptr; candidate = candidate->ai_next) {
    const int listener = ListenOn(*candidate);
    if (listener >= 0) return CallerConnection{listener, CallerWaitEnd::kConnected, {}};
    error = errno;
  }
  return Failed(std::strerror(error));
}

CallerConnection AcceptCaller(int listener) {
  CallerConnection caller;
  for (;;) {
    const WaitEnd end = WaitFor(listener, false, kNoWakeDeadline);
    if (end != WaitEnd::kReady) {
      caller.end = Unready(end);
      break;
    }
    // Not close-on-exec: a child program may use the caller's connection.
    const int connection = accept4(listener, nullptr, nullptr, 0);
    if (connection >= 0) {
      SendAtOnce(connection);
      caller = CallerConnection{connection, CallerWaitEnd::kConnected, {}};
      break;
    }
    // A caller who gave up before being accepted, or a wake-up for nothing.
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) continue;
    caller = Failed(std::strerror(errno));
    break;
  }
  close(listener);
  return caller;
}

CallerConnection ConnectToHost(const std::string& host, uint16_t port, int64_t limit_nanoseconds) {
  const int64_t deadline = TheClock().MonotonicNanoseconds() + limit_nanoseconds;
  AddressList addresses;
  std::string reason;
  const WaitEnd end = Resolve(host, port, false, deadline, addresses, reason);
  if (end != WaitEnd::kReady) return CallerConnection{-1, Unready(end), {}};
  if (!addresses) return Failed(reason);
  CallerConnection connection = Failed("no address");
  for (const addrinfo* candidate = addresses.get(); candidate != nullptr; candidate = candidate->ai_next) {
    connection = ConnectOnce(*candidate, deadline);
    // Refused at one address, the next may answer; anything else ends it.
    if (connection.end != CallerWaitEnd::kFailed) break;
  }
  return connection;
}

}  // namespace quelm::platform
