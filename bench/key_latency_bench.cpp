// How soon a key typed during long output is seen: the door started
// in-process on a demo BBS for a remote ANSI caller, whose line is one end
// of a socket pair handed over as FOSSIL_COM1=fd:N and drained by a reader
// thread, with the sysop's console on a pseudo-terminal named by
// DOOR_CONSOLE (its screen drained by another). A long ANSI text file is
// shown with the stop keys "sS"; once its output is flowing, a thread types
// "s" at one keyboard or the other, a little later each time so that the
// keys fall on every phase of the door's key poll. The figure is the time
// from the key's write() to the display's last byte reaching the caller
// (the door has stopped writing), and beside it the time to ShowTextFile
// handing back that key. Prints the median, the 95th percentile and the
// maximum for each keyboard; asserts nothing.
//
//   key_latency_bench [keys]   keys per keyboard (default 200)
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/caller_reader.h"
#include "door/session/door_start.h"
#include "door/terminal/output_device.h"
#include "door/text/text_files.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/runtime.h"
#include "platform/terminal_console.h"
#include "support/temp_dir.h"
#include "tools/demo_bbs.h"

namespace {

using quelm::bench::Clock;
using quelm::bench::Reader;
// The 95th percentile a key may take to be seen.
constexpr double kGoalMilliseconds = 5;
// Output that has reached the caller before a key is typed: the display is
// well under way by then.
constexpr size_t kFlowingBytes = 16 * 1024;
// The file is far longer than any display lasts before its key.
constexpr size_t kFileBytes = 8 << 20;

// Lines of 78 characters in changing colours, as a display file holds.
std::string LongAnsiText() {
  std::string text;
  for (unsigned n = 0; text.size() < kFileBytes; ++n) {
    std::string line = "\x1b[" + std::string(n % 2 == 0 ? "1;" : "0;") + "3" + std::to_string(n % 8) + "mline " +
                       std::to_string(n) + " \x1b[0;3" + std::to_string((n + 3) % 8) + "mof a long text on the wall";
    line.resize(78, '.');
    text += line + "\r\n";
  }
  return text;
}

// The thread that types: told which descriptor to type at, it waits until
// the output flows, a little longer, notes the time and writes the key.
struct Typist {
  Reader* caller = nullptr;
  std::atomic<int> target = -1;  // the descriptor to type at, -1 while idle
  std::atomic<int64_t> delay_us = 0;
  std::atomic<int64_t> typed_at = 0;
  std::atomic<bool> done = false;
  std::atomic<bool> stop = false;
  std::thread thread;

  void Start() {
    thread = std::thread([this] {
      while (!stop) {
        const int fd = target.load();
        if (fd < 0) {
          std::this_thread::sleep_for(std::chrono::microseconds(50));
          continue;
        }
        const size_t base = caller->received;
        const auto give_up = Clock::now() + std::chrono::seconds(5);
        while (caller->received < base + kFlowingBytes && Clock::now() < give_up) {
          std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us.load()));
        typed_at = Clock::now().time_since_epoch().count();
        (void)!write(fd, "s", 1);
        target = -1;
        done = true;
      }
    });
  }
  void Finish() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
};

double Percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())));
  return values[at];
}

void PrintFigures(const char* what, const std::vector<double>& values) {
  std::printf("  %s: median %.2f ms, 95th percentile %.2f ms, maximum %.2f ms\n", what, Percentile(values, 0.5),
              Percentile(values, 0.95), *std::max_element(values.begin(), values.end()));
}

// Shows the file that many times, a key typed at fd during each display.
// Two figures per key, in milliseconds from its write(): the last byte of
// the display reaching the caller (the output has stopped), and
// ShowTextFile handing the key back (which includes its wait for the
// caller's line to empty).
void Measure(const char* name, const std::string& file, int fd, int keys, Typist& typist, Reader& caller) {
  std::vector<double> stopped;
  std::vector<double> returned;
  int missed = 0;
  uint32_t random = 2718;
  const auto since_key = [&typist](int64_t at) {
    return std::chrono::duration<double, std::milli>(Clock::duration(at) - Clock::duration(typist.typed_at.load()))
        .count();
  };
  for (int key = 0; key < keys; ++key) {
    caller.Quiet();
    random = random * 1103515245u + 12345u;
    typist.delay_us = (random >> 16) % 4000;  // spread over a few of the poll's steps
    typist.done = false;
    typist.target = fd;
    const uint8_t shown = quelm::ShowTextFile(file, "sS", false);
    const int64_t ended = Clock::now().time_since_epoch().count();
    while (!typist.done) std::this_thread::sleep_for(std::chrono::microseconds(50));
    caller.Quiet();
    if (shown != 's') {
      ++missed;
      continue;
    }
    stopped.push_back(std::max(0.0, since_key(caller.last_arrival.load())));
    returned.push_back(since_key(ended));
  }
  std::printf("%s, %zu keys", name, stopped.size());
  if (missed > 0) std::printf(" (%d displays ended without their key)", missed);
  std::printf(":\n");
  if (!stopped.empty()) {
    PrintFigures("output stopped (the display's last byte at the caller)", stopped);
    std::printf("  goal: 95th percentile at most %.0f ms\n", kGoalMilliseconds);
    PrintFigures("ShowTextFile returned the key", returned);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int keys = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  quelm::test::TempDir home;
  quelm::DemoBbsOptions bbs;
  bbs.remote = true;
  bbs.terminal = quelm::DemoTerminal::kAnsi;
  if (!quelm::MakeDemoBbs(home.path(), bbs)) return 1;
  for (const std::string& setting : quelm::DemoBbsEnvironment(home.path(), bbs)) {
    const size_t equals = setting.find('=');
    setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
  }
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 1;
  setenv("FOSSIL_COM1", ("fd:" + std::to_string(pair[1])).c_str(), 1);

  // The sysop's terminal, opened by the door from DOOR_CONSOLE as it opens a
  // real one; what it draws there is read as a terminal would.
  Reader terminal;
  int slave = -1;
  char terminal_name[128] = {};
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  if (openpty(&terminal.fd, &slave, terminal_name, nullptr, &size) != 0) return 1;
  setenv("DOOR_CONSOLE", terminal_name, 1);
  std::unique_ptr<quelm::platform::Console> console = quelm::platform::OpenConsoleFromEnvironment();
  close(slave);
  if (!console) {
    std::fprintf(stderr, "key_latency_bench: the console on %s did not open\n", terminal_name);
    return 1;
  }
  quelm::platform::InstallConsole(console.get());
  terminal.Start();
  if (chdir(home.path().c_str()) != 0) return 1;
  home.Write("LONG.ANS", LongAnsiText());
  const std::string file = home.DosDirectory() + "LONG.ANS";

  Reader caller;
  caller.fd = pair[0];
  caller.Start();
  Typist typist;
  typist.caller = &caller;
  typist.Start();
  std::printf("cores: %u\n", std::thread::hardware_concurrency());
  std::fflush(stdout);
  quelm::platform::RunProgram([&] {
    quelm::DoorUnitStartUp();
    quelm::StartDoor();
    Measure("a stop key on the caller's line during a long ANSI file", file, pair[0], keys, typist, caller);
    Measure("a stop key at the sysop's console (a pseudo-terminal)", file, terminal.fd, keys, typist, caller);
  });
  typist.Finish();
  caller.Finish();
  quelm::platform::TheConsole().Restore();
  quelm::platform::InstallConsole(nullptr);
  console.reset();
  terminal.Finish();
  close(pair[0]);
  return 0;
}
