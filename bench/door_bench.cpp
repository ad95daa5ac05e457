// What the built door costs a BBS with a remote ANSI caller on a socket
// (FOSSIL_COM1=fd:3, the caller's end kept here): how soon the caller gets
// the first byte after the door is started, the door's peak memory, the
// CPU and wake-ups it spends waiting at the menu, and how soon a key typed
// at the line prompt is echoed. Prints the figures; asserts nothing.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/caller_reader.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/wall_checks.h"
#include "tools/demo_bbs.h"

namespace {

using namespace std::chrono_literals;
using quelm::bench::Clock;
using quelm::bench::Median;
using quelm::test::DoorProcess;

// The caller's end of the line: everything the door sends is read and kept.
class CallerEnd {
 public:
  explicit CallerEnd(int descriptor) : fd_(descriptor) {}
  ~CallerEnd() { close(fd_); }

  // Reads what has arrived, waiting at most that long for the first byte.
  size_t Read(std::chrono::milliseconds wait) {
    pollfd readable{fd_, POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(wait.count())) <= 0) return 0;
    char chunk[65536];
    const ssize_t got = read(fd_, chunk, sizeof chunk);
    if (got <= 0) return 0;
    received_.append(chunk, static_cast<size_t>(got));
    return static_cast<size_t>(got);
  }
  void Send(std::string_view bytes) { (void)!write(fd_, bytes.data(), bytes.size()); }
  const std::string& received() const { return received_; }

 private:
  int fd_;
  std::string received_;
};

// The floor program, copied beside the door as the door is.
std::string InstallFloor(const quelm::test::TempDir& home) {
  const std::string program = home.File("doors/first_byte_floor");
  std::ifstream in(FIRST_BYTE_FLOOR, std::ios::binary);
  std::ofstream out(program, std::ios::binary);
  out << in.rdbuf();
  out.close();
  chmod(program.c_str(), 0755);
  return program;
}

// One run of the door on its own demo BBS, the caller on a socket pair.
struct Session {
  quelm::test::TempDir home;
  std::unique_ptr<CallerEnd> caller;
  std::unique_ptr<DoorProcess> door;
  Clock::time_point started;

  // Starts the door, or the floor program in its place.
  bool Start(bool floor = false) {
    std::string program = quelm::test::InstallDoor(home);
    if (floor) program = InstallFloor(home);
    home.Write("doors/QUELM.DAT", "14:a line on the wall\r\n");
    quelm::DemoBbsOptions bbs;
    bbs.remote = true;
    bbs.terminal = quelm::DemoTerminal::kAnsi;
    if (!quelm::MakeDemoBbs(home.path(), bbs)) return false;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    DoorProcess::Options options;
    options.working_directory = home.path();
    options.program = program;
    for (const std::string& setting : quelm::DemoBbsEnvironment(home.path(), bbs)) {
      if (setting.rfind("FOSSIL_COM1=", 0) != 0) options.environment.push_back(setting);
    }
    options.environment.push_back("FOSSIL_COM1=fd:3");
    options.caller_descriptor = pair[1];
    caller = std::make_unique<CallerEnd>(pair[0]);
    started = Clock::now();
    door = std::make_unique<DoorProcess>(options);
    close(pair[1]);
    return true;
  }

  // Reads both sides (the sysop's console too, so that it never fills)
  // until the condition holds.
  bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!condition()) {
      if (Clock::now() > deadline) return false;
      caller->Read(5ms);
      door->PumpConsole(1ms, true);
    }
    return true;
  }
  void Pump(std::chrono::milliseconds duration) {
    const auto end = Clock::now() + duration;
    while (Clock::now() < end) {
      caller->Read(10ms);
      door->PumpConsole(0ms, true);
    }
  }

  bool RowShows(int row, const std::string& text) {
    const auto dump = door->Dump();
    return dump && dump->RowText(row).find(text) != std::string::npos;
  }
  bool MenuShown() { return RowShows(22, "EXIT"); }
};

double Milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// The process's scheduler counts: nanoseconds on a CPU and the number of
// times it was put on one (each wake-up from a wait is one).
struct SchedulerCounts {
  long long on_cpu = 0;
  long long waited = 0;
  long long timeslices = 0;
};

SchedulerCounts ReadSchedulerCounts(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  SchedulerCounts counts;
  in >> counts.on_cpu >> counts.waited >> counts.timeslices;
  return counts;
}

// A field of /proc/PID/status in kB, or -1.
long StatusKilobytes(int pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Milliseconds from starting the program to the caller's first byte; 0 when
// nothing arrived.
double FirstByteMilliseconds(bool floor) {
  Session session;
  if (!session.Start(floor)) return 0;
  const auto deadline = session.started + 10s;
  while (Clock::now() < deadline) {
    if (session.caller->Read(100ms) > 0) return Milliseconds(Clock::now() - session.started);
  }
  return 0;
}

// The door and the floor in turn, so that the machine's other work weighs
// on both alike.
void StartUpFigure() {
  constexpr int kRuns = 21;
  std::vector<double> door, floor;
  for (int run = 0; run < kRuns; ++run) {
    if (const double ms = FirstByteMilliseconds(true); ms > 0) floor.push_back(ms);
    if (const double ms = FirstByteMilliseconds(false); ms > 0) door.push_back(ms);
  }
  if (door.empty() || floor.empty()) {
    std::printf("start to first byte: nothing arrived\n");
    return;
  }
  std::printf("start to first byte at the caller: %.2f ms median, %.2f ms at best; the floor (a program started the "
              "same way that reads EXITINFO.BBS and writes one byte) %.2f ms median, %.2f ms at best; %.2f times the "
              "floor (goal at most 1.5)\n",
              Median(door), *std::min_element(door.begin(), door.end()), Median(floor),
              *std::min_element(floor.begin(), floor.end()), Median(door) / Median(floor));
}

// User and system CPU seconds of the process, from /proc/PID/stat.
std::pair<double, double> UserAndSystemSeconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i < 14; ++i) fields >> field;
  double user = 0, system = 0;
  fields >> user >> system;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  return {user / tick, system / tick};
}

void IdleFigure(Session& session) {
  constexpr auto kIdle = 20s;
  const SchedulerCounts before = ReadSchedulerCounts(session.door->pid());
  const auto times_before = UserAndSystemSeconds(session.door->pid());
  session.Pump(kIdle);
  const SchedulerCounts after = ReadSchedulerCounts(session.door->pid());
  const auto times_after = UserAndSystemSeconds(session.door->pid());
  const double per_minute = 60.0 / std::chrono::duration<double>(kIdle).count();
  std::printf("idle at the menu: %.4f CPU seconds per idle minute (goal at most 0.06)\n",
              static_cast<double>(after.on_cpu - before.on_cpu) / 1e9 * per_minute);
  std::printf("idle at the menu: %.0f wake-ups per idle minute (the BIOS tick is 1092 a minute)\n",
              static_cast<double>(after.timeslices - before.timeslices) * per_minute);
  std::printf("idle at the menu: %.3f s user and %.3f s system CPU per idle minute (the kernel's coarser count)\n",
              (times_after.first - times_before.first) * per_minute,
              (times_after.second - times_before.second) * per_minute);
}

void EchoFigure(Session& session) {
  session.caller->Send("\x1b[D\r");  // Left, Enter: NEW LINE
  if (!session.PumpUntil([&] { return session.RowShows(11, "Enter Line"); }, 10s)) {
    std::printf("key to echo: the line prompt did not appear\n");
    return;
  }
  session.Pump(200ms);
  constexpr int kKeys = 50;
  std::vector<double> times;
  for (int key = 0; key < kKeys; ++key) {
    const size_t before = session.caller->received().size();
    const auto pressed = Clock::now();
    session.caller->Send(std::string(1, static_cast<char>('a' + key % 26)));
    while (session.caller->received().size() == before && Clock::now() - pressed < 2s) session.caller->Read(100ms);
    times.push_back(Milliseconds(Clock::now() - pressed));
    session.Pump(20ms);  // the rest of the echo, and a pause as between keys
  }
  std::printf("key to echo at the line prompt: %.3f ms median, %.3f ms at worst of %d keys (goal under 1 ms)\n",
              Median(times), *std::max_element(times.begin(), times.end()), kKeys);
}

}  // namespace

int main() {
  std::printf("cores: %u\n", std::thread::hardware_concurrency());
  StartUpFigure();

  Session session;
  if (!session.Start()) return 1;
  if (!session.PumpUntil([&] { return session.MenuShown(); }, 30s)) {
    std::printf("the menu was not shown\n");
    return 1;
  }
  IdleFigure(session);
  EchoFigure(session);
  std::printf("peak memory of the door: %ld kB VmHWM, %ld kB VmRSS at the end (goal: small)\n",
              StatusKilobytes(session.door->pid(), "VmHWM"), StatusKilobytes(session.door->pid(), "VmRSS"));
  return 0;
}
