#include "platform/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace quelm::platform {

namespace {

// Keeps the cells and draws them nowhere: DOOR_CONSOLE=none.
class HeadlessConsole final : public Console {
 public:
  bool KeyPressed() override { return false; }
  BiosKey ReadKey() override { return {}; }
  void Present(const LocalScreen&) override {}
};

HeadlessConsole headless_console;
Console* installed_console = &headless_console;

struct DumpState {
  bool checked = false;
  std::string path;
  uint64_t generation = ~uint64_t{0};
};
DumpState dump;

// The screen dump is the video memory as a file: 4000 bytes of cells, then
// the cursor's absolute column and row and its visibility, replaced whole on
// every change so that a reader never sees half a screen.
void WriteScreenDump(const LocalScreen& screen) {
  if (!dump.checked) {
    dump.checked = true;
    if (const char* path = std::getenv("DOOR_SCREEN_DUMP"); path != nullptr) dump.path = path;
  }
  if (dump.path.empty() || screen.generation() == dump.generation) return;
  dump.generation = screen.generation();
  std::string bytes;
  bytes.reserve(kScreenColumns * kScreenRows * 2 + 3);
  for (const Cell& cell : screen.cells()) {
    bytes.push_back(static_cast<char>(cell.character));
    bytes.push_back(static_cast<char>(cell.attribute));
  }
  bytes.push_back(static_cast<char>(screen.AbsoluteColumn()));
  bytes.push_back(static_cast<char>(screen.AbsoluteRow()));
  bytes.push_back(static_cast<char>(screen.cursor_visible() ? 1 : 0));
  // The dump may lie in a folder others write: whatever is at the
  // temporary name goes and the file is made anew, never through a link.
  const std::string temporary = dump.path + ".new";
  unlink(temporary.c_str());
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  if (written) rename(temporary.c_str(), dump.path.c_str());
}

}  // namespace

Console& TheConsole() { return *installed_console; }

void InstallConsole(Console* console) { installed_console = console != nullptr ? console : &headless_console; }

bool ConsoleIsHeadless() { return installed_console == &headless_console; }

namespace {
std::function<void()> deferred_console;
}  // namespace

void DeferConsole(std::function<void()> open) { deferred_console = std::move(open); }

void OpenDeferredConsole() {
  std::function<void()> open = std::move(deferred_console);
  deferred_console = nullptr;
  if (open) open();
}

void PresentScreen() {
  const LocalScreen& screen = Screen();
  installed_console->Present(screen);
  WriteScreenDump(screen);
}

}  // namespace quelm::platform
