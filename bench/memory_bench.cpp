// What idle doors cost a multi-node BBS in memory: starts that many doors
// (default 100), each on a demo BBS of its own with a remote ANSI caller on
// a socket (FOSSIL_COM1=fd:3) and no sysop's console (DOOR_CONSOLE=none),
// all from one installed program as the nodes of one BBS run it, and waits
// until each sits at the menu. Prints the proportional set size of them all
// from /proc/PID/smaps_rollup (what the doors cost together, shared pages
// divided among them), the private memory each adds, and the private dirty
// memory of one door mapping by mapping from /proc/PID/smaps. Asserts
// nothing. Beside it, the same for a floor program started the same way
// that sends one byte and waits (bench/idle_floor.cpp): what any program
// linked as the door is costs, the C library and loader included; its
// table stands beside the door's.
//
// The demo BBSes go on a memory file system (/dev/shm) where there is one.
//
//   memory_bench [doors [program]]   program: another build of the door to
//                                     measure (default the one built here)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/wall_checks.h"
#include "tools/demo_bbs.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The goal for 100 idle doors together.
constexpr double kGoalMegabytesPerHundred = 13.0;

struct Door {
  std::unique_ptr<quelm::test::TempDir> bbs;
  int pid = -1;
  int caller = -1;  // the caller's end of the socket pair
  size_t received = 0;
  Clock::time_point last_byte{};
};

// Starts the door in the BBS's folder with the caller on descriptor 3.
int Start(const std::string& program, const std::string& folder, const std::vector<std::string>& environment,
          int caller) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  setsid();
  const int null = open("/dev/null", O_RDWR);
  if (caller != 3) {
    dup2(caller, 3);
    close(caller);
  }
  for (int stream = 0; stream <= 2; ++stream) dup2(null, stream);
  if (null > 3) close(null);
  if (chdir(folder.c_str()) != 0) _exit(126);
  std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  execve(program.c_str(), argv.data(), envp.data());
  _exit(127);
}

// Reads what the caller got; false when the line is closed.
bool Drain(Door& door) {
  char chunk[65536];
  for (;;) {
    const ssize_t got = read(door.caller, chunk, sizeof chunk);
    if (got > 0) {
      door.received += static_cast<size_t>(got);
      door.last_byte = Clock::now();
      continue;
    }
    return got < 0;
  }
}

// The kB figures of one smaps_rollup field.
long RollupKilobytes(int pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  }
  return -1;
}

// Private_Dirty of one process mapping by mapping, each named for what it
// holds: of the program and of each shared library, its relocated data
// (the read-only part after relocation, "relro"), its .data and its .bss
// (the anonymous mapping right after the file's writable one); then the
// heap, the stack and any other anonymous mapping (the main thread's
// thread-local storage among them).
using DirtyTable = std::map<std::string, long>;

DirtyTable PrivateDirty(int pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  char exe[4096] = {};
  const ssize_t exe_length = readlink((proc + "/exe").c_str(), exe, sizeof exe - 1);
  const std::string program = exe_length > 0 ? std::string(exe, static_cast<size_t>(exe_length)) : "";
  std::ifstream in(proc + "/smaps");
  std::string line;
  std::string mapping;
  std::string previous_writable;  // the file whose writable mapping ended at previous_end
  unsigned long previous_end = 0;
  DirtyTable kilobytes;
  while (std::getline(in, line)) {
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find(':') > line.find(' ')) {
      std::istringstream fields(line);
      std::string range, permissions, offset, device, inode, name;
      fields >> range >> permissions >> offset >> device >> inode;
      std::getline(fields >> std::ws, name);
      const unsigned long begin = std::strtoul(range.c_str(), nullptr, 16);
      const unsigned long end = std::strtoul(range.c_str() + range.find('-') + 1, nullptr, 16);
      std::string file = name == program ? std::string("the program") : name.substr(name.rfind('/') + 1);
      if (name.empty()) {
        mapping = begin == previous_end && !previous_writable.empty() ? previous_writable + " .bss" : "other anonymous";
      } else if (name[0] == '[') {
        mapping = name;
      } else if (permissions.rfind("rw", 0) == 0) {
        mapping = file + " .data";
      } else if (permissions.rfind("r--", 0) == 0) {
        mapping = file + " relro";  // what is dirty in a read-only mapping was written by relocation
      } else {
        mapping = file + " " + permissions;
      }
      previous_writable = !name.empty() && name[0] != '[' && permissions.rfind("rw", 0) == 0 ? file : "";
      previous_end = end;
    } else if (line.rfind("Private_Dirty:", 0) == 0) {
      kilobytes[mapping] += std::strtol(line.c_str() + 14, nullptr, 10);
    }
  }
  return kilobytes;
}

// The door's table beside the floor's, in kB; the rows where either has some.
void PrintPrivateDirty(const DirtyTable& door, const DirtyTable& floor) {
  DirtyTable rows = door;
  for (const auto& [name, value] : floor) rows[name] += 0;
  std::printf("private dirty memory of one idle door and one floor program, by mapping (smaps, kB):\n");
  std::printf("  %6s  %6s  %s\n", "door", "floor", "mapping");
  long door_total = 0, floor_total = 0;
  for (const auto& [name, unused] : rows) {
    const long in_door = door.contains(name) ? door.at(name) : 0;
    const long in_floor = floor.contains(name) ? floor.at(name) : 0;
    door_total += in_door;
    floor_total += in_floor;
    if (in_door > 0 || in_floor > 0) std::printf("  %6ld  %6ld  %s\n", in_door, in_floor, name.c_str());
  }
  std::printf("  %6ld  %6ld  in all\n", door_total, floor_total);
}

struct Totals {
  int running = 0;
  double settle_seconds = 0;
  long pss = 0, rss = 0, private_dirty = 0, private_clean = 0;  // kB, all processes
  DirtyTable first;                                             // the first one's private dirty memory by mapping
};

// Starts count copies of the program installed as the door, each on a demo
// BBS of its own, waits until each is at rest, and adds up their memory;
// with the first one's private dirty memory by mapping.
// Hangs up on them all at the end, which ends each as carrier loss does.
Totals Measure(const std::string& source, int count) {
  // One installed program and wall for every node, as on a BBS.
  quelm::test::TempDir home;
  const std::string program = quelm::test::InstallDoor(home);
  {
    std::ifstream in(source, std::ios::binary);
    std::ofstream out(program, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
  }
  home.Write("doors/QUELM.DAT", "14:a line on the wall\r\n");

  Totals totals;
  std::vector<Door> doors(static_cast<size_t>(count));
  const auto started = Clock::now();
  for (int i = 0; i < count; ++i) {
    Door& door = doors[static_cast<size_t>(i)];
    door.bbs = std::make_unique<quelm::test::TempDir>();
    quelm::DemoBbsOptions bbs;
    bbs.remote = true;
    bbs.caller_node = static_cast<uint8_t>(1 + i % 250);
    std::string error;
    if (!quelm::MakeDemoBbs(door.bbs->path(), bbs, &error)) {
      std::printf("the demo BBS could not be made: %s\n", error.c_str());
      doors.resize(static_cast<size_t>(i));
      break;
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      doors.resize(static_cast<size_t>(i));
      break;
    }
    fcntl(pair[0], F_SETFL, O_NONBLOCK);
    fcntl(pair[1], F_SETFD, 0);
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=/tmp", "TERM=xterm", "DOOR_CONSOLE=none",
                                            "FOSSIL_COM1=fd:3"};
    for (const std::string& entry : quelm::DemoBbsEnvironment(door.bbs->path(), bbs)) {
      if (entry.rfind("FOSSIL_COM1=", 0) != 0) environment.push_back(entry);
    }
    door.caller = pair[0];
    door.pid = Start(program, door.bbs->path(), environment, pair[1]);
    close(pair[1]);
  }

  // A door is idle at the menu once it has sent its screen and then
  // nothing for a while.
  constexpr auto kQuiet = 1500ms;
  const auto deadline = Clock::now() + 60s;
  for (;;) {
    std::vector<pollfd> lines;
    for (const Door& door : doors) lines.push_back({door.caller, POLLIN, 0});
    poll(lines.data(), lines.size(), 100);
    size_t idle = 0;
    for (Door& door : doors) {
      Drain(door);
      if (door.received > 0 && Clock::now() - door.last_byte > kQuiet) ++idle;
    }
    if (idle == doors.size() || Clock::now() > deadline) {
      if (idle < doors.size()) std::printf("only %zu of %zu came to rest\n", idle, doors.size());
      break;
    }
  }
  totals.settle_seconds = std::chrono::duration<double>(Clock::now() - started).count();

  for (const Door& door : doors) {
    const long door_pss = RollupKilobytes(door.pid, "Pss");
    if (door_pss < 0) continue;
    ++totals.running;
    totals.pss += door_pss;
    totals.rss += RollupKilobytes(door.pid, "Rss");
    totals.private_dirty += RollupKilobytes(door.pid, "Private_Dirty");
    totals.private_clean += RollupKilobytes(door.pid, "Private_Clean");
  }
  if (!doors.empty()) totals.first = PrivateDirty(doors.front().pid);

  for (Door& door : doors) close(door.caller);
  const auto end_by = Clock::now() + 10s;
  for (Door& door : doors) {
    while (waitpid(door.pid, nullptr, WNOHANG) == 0) {
      if (Clock::now() > end_by) {
        kill(door.pid, SIGKILL);
        waitpid(door.pid, nullptr, 0);
        break;
      }
      usleep(10000);
    }
  }
  return totals;
}

void Print(const char* what, int count, const Totals& totals) {
  const double each = std::max(totals.running, 1);
  std::printf(
      "%d idle %s (%d running, all at rest after %.1f s): PSS of all %.1f MB, %.0f kB each; private %.0f kB "
      "dirty and %.0f kB clean each; resident %.0f kB each\n",
      count, what, totals.running, totals.settle_seconds, static_cast<double>(totals.pss) / 1024.0,
      static_cast<double>(totals.pss) / each, static_cast<double>(totals.private_dirty) / each,
      static_cast<double>(totals.private_clean) / each, static_cast<double>(totals.rss) / each);
}

}  // namespace

int main(int argc, char** argv) {
  const long asked = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100;
  const int count = asked > 0 && asked <= 1000 ? static_cast<int>(asked) : 100;
  const std::string program = argc > 2 ? argv[2] : quelm::test::QuelmBinary();
  if (std::getenv("TMPDIR") == nullptr && access("/dev/shm", W_OK | X_OK) == 0) setenv("TMPDIR", "/dev/shm", 1);
  signal(SIGPIPE, SIG_IGN);

  const Totals floor = Measure(IDLE_FLOOR, count);
  const Totals doors = Measure(program, count);
  PrintPrivateDirty(doors.first, floor.first);
  Print("floor programs (sending one byte, then waiting for the hang-up)", count, floor);
  Print("doors", count, doors);
  std::printf("the doors' PSS in all: %.1f MB (goal at most %.0f MB for 100); %.2f times the floor's %.1f MB\n",
              static_cast<double>(doors.pss) / 1024.0, kGoalMegabytesPerHundred * count / 100,
              static_cast<double>(doors.pss) / static_cast<double>(std::max(floor.pss, 1L)),
              static_cast<double>(floor.pss) / 1024.0);
  return 0;
}
