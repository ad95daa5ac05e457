// What the throughput benchmarks share: the caller's end of the socket,
// drained by a thread of its own that counts what arrives and when, and the
// little arithmetic of their figures.
#pragma once

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace quelm::bench {

using Clock = std::chrono::steady_clock;

// The caller's side: counts everything that arrives, and when.
struct Reader {
  int fd = -1;
  std::atomic<size_t> received = 0;
  std::atomic<int64_t> last_arrival = 0;
  // When the first bytes came since it was last set to 0.
  std::atomic<int64_t> first_arrival = 0;
  std::atomic<bool> stop = false;
  std::thread thread;

  void Start() {
    thread = std::thread([this] {
      std::vector<char> chunk(1 << 16);
      while (!stop) {
        pollfd readable{fd, POLLIN, 0};
        if (poll(&readable, 1, 5) <= 0) continue;
        const ssize_t n = read(fd, chunk.data(), chunk.size());
        if (n <= 0) break;
        const int64_t now = Clock::now().time_since_epoch().count();
        received += static_cast<size_t>(n);
        last_arrival = now;
        int64_t none = 0;
        first_arrival.compare_exchange_strong(none, now);
      }
    });
  }
  // Waits until count bytes in all have arrived; the seconds from start to
  // the last of them.
  double WaitFor(size_t count, Clock::time_point start) {
    while (received < count) std::this_thread::sleep_for(std::chrono::microseconds(50));
    return std::chrono::duration<double>(Clock::duration(last_arrival.load()) - start.time_since_epoch()).count();
  }
  // Waits until nothing more arrives.
  void Quiet() {
    size_t before = SIZE_MAX;
    while (received != before) {
      before = received;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  void Finish() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
};

inline double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The figures of a measurement run several times.
struct Runs {
  std::vector<double> seconds;  // from the start of each send to the last byte's arrival
  std::vector<double> cpu;      // the sending thread's CPU seconds in each send
};

// Runs send that many times, each once the line has gone quiet, waiting
// each time until `arriving` more bytes have reached the caller.
inline Runs TimeRuns(Reader& reader, int count, size_t arriving, const std::function<void()>& send) {
  Runs runs;
  for (int run = 0; run < count; ++run) {
    reader.Quiet();
    const size_t before = reader.received;
    const double cpu_start = ThreadCpuSeconds();
    const auto start = Clock::now();
    send();
    runs.cpu.push_back(ThreadCpuSeconds() - cpu_start);
    runs.seconds.push_back(reader.WaitFor(before + arriving, start));
  }
  return runs;
}

}  // namespace quelm::bench
