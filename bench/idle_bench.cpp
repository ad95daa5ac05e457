// What a door waiting at the menu costs the machine, with a remote caller on
// a socket (FOSSIL_COM1=fd:3) and everything that runs while nobody types:
// the session clock, the inactivity watch, and the status line, on page 1
// (the time left) and on page 4 (the clock). Prints, for each page, the CPU
// seconds and the wake-ups per idle minute, from the scheduler's counts in
// /proc/PID/schedstat and /proc/PID/status. Asserts nothing.
//
// The demo BBS goes on a memory file system (/dev/shm) where there is one:
// the screen dump that the bench reads the door's screen from is renamed
// over the old one at each change, and on a disk that rename can wait for
// the disk, which the kernel would count as one more of the door's sleeps.
// A real session writes no screen dump.
//
//   idle_bench [seconds]   idle time measured per page (default 120: the
//                          door wakes about once a minute, so a shorter
//                          time says little, and whole minutes count each
//                          minute's wake-ups once, whatever the phase;
//                          under three minutes, or the inactivity warning
//                          comes)
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/wall_checks.h"
#include "tools/demo_bbs.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using quelm::test::DoorProcess;

// The goal for a door that waits: no measurable CPU.
constexpr double kGoalCpuSecondsPerMinute = 0.06;

struct SchedulerCounts {
  long long on_cpu_nanoseconds = 0;
  long long waited_nanoseconds = 0;
  long long timeslices = 0;  // times put on a CPU
};

SchedulerCounts ReadSchedulerCounts(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  SchedulerCounts counts;
  in >> counts.on_cpu_nanoseconds >> counts.waited_nanoseconds >> counts.timeslices;
  return counts;
}

// The times the process went to sleep of its own accord: each is one wait,
// and so one wake-up. The scheduler's timeslices count more, since a
// wake-up that is preempted on its way runs in two.
long long VoluntarySwitches(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stoll(line.substr(line.find(':') + 1));
  }
  return -1;
}

// The caller's end of a socket pair; what the door sends is read and dropped.
class CallerEnd {
 public:
  explicit CallerEnd(int descriptor) : fd_(descriptor) {}
  ~CallerEnd() { close(fd_); }
  void Drain(std::chrono::milliseconds wait) {
    pollfd readable{fd_, POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(wait.count())) <= 0) return;
    char chunk[65536];
    (void)!read(fd_, chunk, sizeof chunk);
  }

 private:
  int fd_;
};

bool MenuShown(DoorProcess& door) {
  const auto dump = door.Dump();
  return dump && dump->RowText(22).find("EXIT") != std::string::npos;
}

// Starts the door on its own demo BBS with the status line on the page,
// waits for the menu, then measures the idle time.
void MeasurePage(uint8_t page, std::chrono::seconds idle) {
  quelm::test::TempDir home;
  const std::string program = quelm::test::InstallDoor(home);
  home.Write("doors/QUELM.DAT", "14:a line on the wall\r\n");
  quelm::DemoBbsOptions bbs;
  bbs.remote = true;
  bbs.status_page = page;
  if (!quelm::MakeDemoBbs(home.path(), bbs)) {
    std::printf("status page %d: the demo BBS could not be made\n", page);
    return;
  }
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
  DoorProcess::Options options;
  options.working_directory = home.path();
  options.program = program;
  for (const std::string& entry : quelm::DemoBbsEnvironment(home.path(), bbs)) {
    if (entry.rfind("FOSSIL_COM1=", 0) != 0) options.environment.push_back(entry);
  }
  options.environment.push_back("FOSSIL_COM1=fd:3");
  options.caller_descriptor = pair[1];
  CallerEnd caller(pair[0]);
  DoorProcess door(options);
  close(pair[1]);

  const auto menu_deadline = Clock::now() + 30s;
  while (!MenuShown(door) && Clock::now() < menu_deadline) {
    caller.Drain(5ms);
    door.PumpConsole(1ms, true);
  }
  if (!MenuShown(door)) {
    std::printf("status page %d: the menu never came\n", page);
    return;
  }
  // What the wall's drawing left to do is done before the count starts.
  door.PumpConsole(500ms);

  const SchedulerCounts before = ReadSchedulerCounts(door.pid());
  const long long sleeps_before = VoluntarySwitches(door.pid());
  const auto started = Clock::now();
  const auto end = started + idle;
  while (Clock::now() < end) {
    caller.Drain(20ms);
    door.PumpConsole(0ms, true);
  }
  const SchedulerCounts after = ReadSchedulerCounts(door.pid());
  const long long sleeps = VoluntarySwitches(door.pid()) - sleeps_before;
  const double minutes = std::chrono::duration<double>(Clock::now() - started).count() / 60.0;
  const double cpu = static_cast<double>(after.on_cpu_nanoseconds - before.on_cpu_nanoseconds) / 1e9 / minutes;
  const long long timeslices = after.timeslices - before.timeslices;
  std::printf("idle at the menu, status page %d: %.4f CPU seconds per idle minute (goal at most %.2f)\n", page, cpu,
              kGoalCpuSecondsPerMinute);
  // Page 1 needs the session minute and the inactivity check; page 4 also
  // the minute of its clock.
  std::printf("idle at the menu, status page %d: %.1f wake-ups per idle minute, %lld in %.0f s (%s; one a BIOS tick "
              "would be 1092); %lld timeslices on a CPU\n",
              page, static_cast<double>(sleeps) / minutes, sleeps, minutes * 60,
              page == 1 ? "goal at most 2" : "its clock's minute as well", timeslices);
}

}  // namespace

int main(int argc, char** argv) {
  constexpr long kDefaultSeconds = 120;
  const long seconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : kDefaultSeconds;
  const std::chrono::seconds idle{seconds > 0 && seconds < 180 ? seconds : kDefaultSeconds};
  if (std::getenv("TMPDIR") == nullptr && access("/dev/shm", W_OK | X_OK) == 0) setenv("TMPDIR", "/dev/shm", 1);
  std::printf("cores: %u; the demo BBS in %s\n", std::thread::hardware_concurrency(),
              std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp");
  MeasurePage(1, idle);
  MeasurePage(4, idle);
  return 0;
}
