// How fast the door's output reaches the caller through SendChar and the
// FOSSIL driver's transmit buffer, and how soon a hang-up in the middle of
// a long write is seen. Prints its figures; the target is tens of MB/s for
// a 1 MiB write and a hang-up seen within a few milliseconds.
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "door/core/door_state.h"
#include "door/terminal/fossil.h"
#include "platform/fossil_driver.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kMebibyte = 1 << 20;

struct Line {
  std::string value;  // FOSSIL_COM1
  int caller = -1;    // the caller's end
};

Line SocketLine() {
  int pair[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
  return {"fd:" + std::to_string(pair[1]), pair[0]};
}

Line PtyLine() {
  int master = -1;
  int slave = -1;
  char name[256];
  openpty(&master, &slave, name, nullptr, nullptr);
  close(slave);
  return {name, master};
}

// Reads everything the door sends until told to stop; returns the count.
size_t Drain(int fd, const std::atomic<bool>& stop, size_t stop_after = SIZE_MAX) {
  size_t total = 0;
  char chunk[65536];
  while (!stop && total < stop_after) {
    pollfd readable{fd, POLLIN, 0};
    if (poll(&readable, 1, 10) <= 0) continue;
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    total += static_cast<size_t>(n);
  }
  return total;
}

void Throughput(const char* name, Line line) {
  setenv("FOSSIL_COM1", line.value.c_str(), 1);
  auto driver = quelm::platform::MakeEnvironmentFossilDriver();
  quelm::platform::InstallFossilDriver(driver.get());
  quelm::SetFossilPort(0);
  quelm::OpenFossil();
  std::atomic<bool> stop = false;
  size_t received = 0;
  std::thread reader([&] { received = Drain(line.caller, stop, kMebibyte); });
  const auto start = Clock::now();
  for (size_t i = 0; i < kMebibyte; ++i) quelm::SendChar(static_cast<uint8_t>('A' + i % 26));
  quelm::WaitOutputDrained();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  reader.join();
  std::printf("%-16s 1 MiB through SendChar: %7.1f MB/s (%zu bytes arrived)\n", name,
              static_cast<double>(kMebibyte) / seconds / 1e6, received);
  quelm::CloseFossil();
  quelm::SetFossilPort(quelm::kNoFossilPort);
  quelm::platform::InstallFossilDriver(nullptr);
  close(line.caller);
}

void HangUpLatency(const char* name, Line line) {
  setenv("FOSSIL_COM1", line.value.c_str(), 1);
  auto driver = quelm::platform::MakeEnvironmentFossilDriver();
  quelm::platform::InstallFossilDriver(driver.get());
  quelm::SetFossilPort(0);
  quelm::OpenFossil();
  std::atomic<bool> stop = false;
  std::atomic<int64_t> hung_up_at = 0;
  std::thread caller([&] {
    Drain(line.caller, stop, 4 * kMebibyte);
    hung_up_at = Clock::now().time_since_epoch().count();
    close(line.caller);
  });
  size_t sent_after = 0;
  while (quelm::CarrierPresent()) {
    for (int i = 0; i < 64; ++i) quelm::SendChar('x');
    if (hung_up_at != 0) sent_after += 64;
  }
  const auto seen = Clock::now().time_since_epoch().count();
  caller.join();
  std::printf("%-16s hang-up seen after %6.2f ms, %zu bytes offered meanwhile\n", name,
              static_cast<double>(seen - hung_up_at) / 1e6, sent_after);
  quelm::CloseFossil();
  quelm::SetFossilPort(quelm::kNoFossilPort);
  quelm::platform::InstallFossilDriver(nullptr);
}

}  // namespace

int main() {
  quelm::Door().LocalSession = false;
  Throughput("socket pair", SocketLine());
  Throughput("pseudo-terminal", PtyLine());
  HangUpLatency("socket pair", SocketLine());
  HangUpLatency("pseudo-terminal", PtyLine());
  return 0;
}
