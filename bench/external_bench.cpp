// What running a program from the door costs: the door's CPU and wake-ups
// while the program runs (it should sleep until the program ends, not
// poll), and the time from the program's end to the door's screen drawn
// again on the sysop's terminal. The sysop's macro runs a shell that marks
// its start and end on the sysop's terminal, with a remote caller on a
// socket. Prints the figures; asserts nothing.
//
//   external_bench [runs]   programs run (default 5), each for 3 seconds, of
//                           which the first 2.5 are measured for the CPU
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "door/core/ra_config.h"
#include "support/caller.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/wall_checks.h"
#include "tools/demo_bbs.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using quelm::test::DoorProcess;

constexpr std::string_view kAltF1 = "\x1b[1;3P";
constexpr std::string_view kStart = "[start]", kEnd = "[end]";
// The last thing a full redraw of the door's screen writes: the status line's
// bottom row ends with it.
constexpr std::string_view kRedrawn = "[F9]=Help";
constexpr int kProgramSeconds = 3;

struct SchedulerCounts {
  long long on_cpu_nanoseconds = 0;
  long long waited_nanoseconds = 0;
  long long timeslices = 0;
};

SchedulerCounts ReadSchedulerCounts(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  SchedulerCounts counts;
  in >> counts.on_cpu_nanoseconds >> counts.waited_nanoseconds >> counts.timeslices;
  return counts;
}

// Pumps the sysop's terminal until the text appears after position from;
// its position, or npos after the time-out.
size_t WaitForConsoleText(DoorProcess& door, std::string_view text, size_t from, std::chrono::seconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const size_t at = door.console_output().find(text, from);
    if (at != std::string::npos || Clock::now() >= deadline) return at;
    door.PumpConsole(200ms, true);
  }
}

// The door's child process, as the kernel lists it.
int ChildOf(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  int child = -1;
  in >> child;
  return child;
}

// Blocks until the process ends; false when it cannot be watched.
bool WaitForEnd(int pid) {
  const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (process < 0) return false;
  pollfd watched{process, POLLIN, 0};
  poll(&watched, 1, 30'000);
  close(process);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  quelm::test::TempDir bbs;
  const std::string program = quelm::test::InstallDoor(bbs);
  quelm::DemoBbsOptions options;
  options.remote = true;
  std::string error;
  if (!quelm::MakeDemoBbs(bbs.path(), options, &error)) {
    std::fprintf(stderr, "demo BBS: %s\n", error.c_str());
    return 1;
  }
  quelm::ConfigRaImage config;
  config.SetBytes(0, bbs.Read("CONFIG.RA"));
  config.SetSysopMacro(1, "*C -c \"printf '" + std::string(kStart) + "';sleep " + std::to_string(kProgramSeconds) +
                              ";printf '" + std::string(kEnd) + "'\"");
  bbs.Write("CONFIG.RA", std::string(config.bytes().begin(), config.bytes().end()));

  auto caller = quelm::test::RemoteCaller::OnSocketPair();
  DoorProcess::Options door_options;
  door_options.working_directory = bbs.path();
  door_options.program = program;
  for (const std::string& entry : quelm::DemoBbsEnvironment(bbs.path(), options)) {
    if (!entry.starts_with("FOSSIL_COM1=")) door_options.environment.push_back(entry);
  }
  door_options.environment.push_back("FOSSIL_COM1=fd:3");
  door_options.caller_descriptor = caller->door_end();
  DoorProcess door(door_options);
  caller->ReleaseDoorEnd();
  if (WaitForConsoleText(door, kRedrawn, 0, 30s) == std::string::npos) {
    std::fprintf(stderr, "the door never showed its screen\n");
    return 1;
  }

  std::vector<double> redraw_ms;
  long long cpu_nanoseconds = 0;
  long long wake_ups = 0;
  for (int run = 0; run < runs; ++run) {
    const size_t from = door.console_output().size();
    door.TypeOnConsole(kAltF1);
    const size_t started = WaitForConsoleText(door, kStart, from, 30s);
    if (started == std::string::npos) {
      std::fprintf(stderr, "the program never started\n");
      return 1;
    }
    // While the program sleeps, the door has nothing to do but wait for it.
    const int child = ChildOf(door.pid());
    const SchedulerCounts before = ReadSchedulerCounts(door.pid());
    std::this_thread::sleep_for(std::chrono::milliseconds(kProgramSeconds * 1000 - 500));
    const SchedulerCounts after = ReadSchedulerCounts(door.pid());
    if (child <= 0 || !WaitForEnd(child)) {
      std::fprintf(stderr, "the program cannot be watched\n");
      return 1;
    }
    const auto end_seen = Clock::now();
    const size_t ended = WaitForConsoleText(door, kEnd, started, 30s);
    if (ended == std::string::npos || WaitForConsoleText(door, kRedrawn, ended, 30s) == std::string::npos) {
      std::fprintf(stderr, "the door never came back\n");
      return 1;
    }
    redraw_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - end_seen).count());
    cpu_nanoseconds += after.on_cpu_nanoseconds - before.on_cpu_nanoseconds;
    wake_ups += after.timeslices - before.timeslices;
    caller->Pump(10ms);
  }
  caller->Send("\r");
  caller->WaitForExit(door, 30s);

  std::sort(redraw_ms.begin(), redraw_ms.end());
  const double program_seconds = static_cast<double>(runs) * (kProgramSeconds - 0.5);
  std::printf("door while a program runs: %.6f CPU seconds and %lld wake-ups in %.1f s of programs "
              "(%.6f CPU seconds per minute)\n",
              static_cast<double>(cpu_nanoseconds) / 1e9, wake_ups, program_seconds,
              static_cast<double>(cpu_nanoseconds) / 1e9 * 60.0 / program_seconds);
  std::printf("program's end to the door's screen redrawn on the sysop's terminal: %.2f ms median, %.2f ms at worst "
              "of %d\n",
              redraw_ms[redraw_ms.size() / 2], redraw_ms.back(), runs);
  return 0;
}
