// Measures what the wall costs the machine: the CPU time of drawing a full
// twelve-line wall (about 8 s of deliberate waits), the CPU the door spends
// waiting at the menu, and how soon a key at the sysop's keyboard is
// answered on the sysop's terminal: until the whole redrawn menu shows
// there. Prints the figures; asserts nothing.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/wall_checks.h"
#include "tools/demo_bbs.h"

namespace {

using namespace std::chrono_literals;
using quelm::test::DoorProcess;

// Nanoseconds the process has spent on a CPU, from the scheduler's count.
long long CpuNanoseconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  long long on_cpu = -1;
  in >> on_cpu;
  return on_cpu;
}

bool MenuShown(DoorProcess& door) {
  const auto dump = door.Dump();
  return dump && dump->RowText(22).find("EXIT") != std::string::npos;
}

// What the sysop's terminal shows above the status line, glyphs and colours.
std::string TerminalPicture(DoorProcess& door) {
  std::string picture;
  for (int row = 1; row <= 23; ++row) {
    for (int column = 1; column <= quelm::platform::kScreenColumns; ++column) {
      const quelm::test::TerminalCell cell = door.console_screen().CellAt(column, row);
      picture += std::to_string(cell.glyph) + "," + std::to_string(cell.foreground) + "," +
                 std::to_string(cell.background) + (cell.blink ? "b" : "") + (cell.bold ? "B" : "") + ";";
    }
  }
  return picture;
}

}  // namespace

int main() {
  quelm::test::TempDir home;
  std::string wall;
  for (int i = 1; i <= 12; ++i) wall += std::to_string(i) + ":a wall line to flash, number " + std::to_string(i) + "\r\n";
  const std::string program = quelm::test::InstallDoor(home);
  home.Write("doors/QUELM.DAT", wall);
  quelm::DemoBbsOptions bbs;
  if (!quelm::MakeDemoBbs(home.path(), bbs)) return 1;

  DoorProcess::Options options;
  options.working_directory = home.path();
  options.program = program;
  options.environment = quelm::DemoBbsEnvironment(home.path(), bbs);
  DoorProcess door(options);
  const int pid = door.pid();
  const auto start = std::chrono::steady_clock::now();
  if (!door.WaitUntil([&] { return MenuShown(door); }, 30s)) {
    std::printf("the wall was not drawn\n");
    return 1;
  }
  const double drawing_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long long after_drawing = CpuNanoseconds(pid);
  std::printf("wall drawing: %.2f s of waits, %.1f ms CPU (start-up included; goal at most 20 ms)\n", drawing_seconds,
              static_cast<double>(after_drawing) / 1e6);

  constexpr auto kIdle = 10s;
  door.PumpConsole(kIdle);
  const long long idle = CpuNanoseconds(pid) - after_drawing;
  std::printf("waiting at the menu: %.4f CPU seconds per idle minute (goal at most 0.06)\n",
              static_cast<double>(idle) / 1e9 * (60.0 / std::chrono::duration<double>(kIdle).count()));

  // A key at the sysop's keyboard (Left and Right in turn, which move the
  // menu's highlight): the time until the sysop's terminal shows the whole
  // redrawn menu, that is until the last byte of the redraw has arrived.
  // The two pictures are taken once, after the door has settled.
  const char* const kKeys[] = {"\x1b[D", "\x1b[C"};
  std::string pictures[2];
  for (int k = 0; k < 2; ++k) {
    door.TypeOnConsole(kKeys[k]);
    door.SettleConsole();
    pictures[k] = TerminalPicture(door);
  }
  double worst = 0, total = 0, first_total = 0;
  constexpr int kPresses = 20;
  int redrawn = 0;
  for (int i = 0; i < kPresses; ++i) {
    door.PumpConsole(30ms);
    const size_t before = door.console_output().size();
    const auto pressed = std::chrono::steady_clock::now();
    door.TypeOnConsole(kKeys[i % 2]);
    std::optional<std::chrono::steady_clock::time_point> first;
    bool shown = false;
    while (std::chrono::steady_clock::now() - pressed < 2s) {
      door.PumpConsole(2s, true);
      if (!first && door.console_output().size() > before) first = std::chrono::steady_clock::now();
      if (TerminalPicture(door) == pictures[i % 2]) {
        shown = true;
        break;
      }
    }
    const auto done = std::chrono::steady_clock::now();
    if (!shown || !first) continue;
    ++redrawn;
    const double ms = std::chrono::duration<double, std::milli>(done - pressed).count();
    worst = std::max(worst, ms);
    total += ms;
    first_total += std::chrono::duration<double, std::milli>(*first - pressed).count();
  }
  if (redrawn == 0) {
    std::printf("key to screen: the redrawn menu never showed\n");
    return 0;
  }
  std::printf("key to the whole redrawn menu on the sysop's terminal: %.2f ms on average, %.2f ms at worst, over %d "
              "presses (its first byte after %.2f ms on average)\n",
              total / redrawn, worst, redrawn, first_total / redrawn);
  return 0;
}
