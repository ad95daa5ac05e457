// Running the built program in a test, the way a BBS runs a door: in a
// folder of its own, with an environment, the sysop's console on a
// pseudo-terminal and, when asked, the caller on a descriptor.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/local_screen.h"
#include "support/terminal_screen.h"

namespace quelm::test {

// The path of the built quelm program.
inline std::string QuelmBinary() { return QUELM_BINARY; }

// The local screen as the door last drew it (DOOR_SCREEN_DUMP).
struct ScreenDump {
  std::array<platform::Cell, platform::kScreenColumns * platform::kScreenRows> cells{};
  int cursor_column = 1;
  int cursor_row = 1;
  bool cursor_visible = true;

  const platform::Cell& At(int column, int row) const {
    return cells[static_cast<size_t>((row - 1) * platform::kScreenColumns + column - 1)];
  }
  // The row's characters, code page 437 bytes.
  std::string RowText(int row) const;
};
std::optional<ScreenDump> ReadScreenDump(const std::string& path);
// The local screen as UTF-8 text between bars, for a failure's message.
std::string ScreenText(const std::optional<ScreenDump>& dump);

class DoorProcess {
 public:
  struct Options {
    std::string working_directory;
    std::vector<std::string> environment;  // NAME=VALUE, added to a small clean base
    // The sysop's console on a pseudo-terminal; otherwise DOOR_CONSOLE=none,
    // unless the environment above chooses.
    bool console = true;
    int caller_descriptor = -1;            // handed to the door as descriptor 3
    // The caller on descriptors 0, 1 and 2 instead, as BBSes that run doors
    // on standard input and output hand it over (FOSSIL_COM1=stdio). A
    // terminal there becomes the door's controlling terminal.
    bool caller_on_standard_streams = false;
    // Otherwise descriptors 0, 1 and 2 may be this one (else /dev/null): a
    // terminal there becomes the door's controlling terminal.
    int standard_streams = -1;
    std::string program = QuelmBinary();
    std::vector<std::string> arguments;
  };

  explicit DoorProcess(const Options& options);
  ~DoorProcess();
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  // Keys as the sysop's terminal sends them.
  void TypeOnConsole(std::string_view bytes);
  // Reads what the door drew on the sysop's terminal for a while, or only
  // until the first bytes arrive.
  void PumpConsole(std::chrono::milliseconds duration, bool until_output = false);
  // Reads the sysop's terminal until the door has drawn nothing for a while,
  // so that what it shows has caught up with the screen dump.
  void SettleConsole();
  // Pumps until the condition holds; false on time-out.
  bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
  // The exit code, or nullopt if the door is still running after the time-out.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
  bool running();
  void Signal(int signal_number);
  // Gives the sysop's terminal a new window size and tells the door, as a
  // terminal window that the sysop resizes does.
  void ResizeConsole(int columns, int rows);
  int pid() const { return pid_; }

  // What the sysop's terminal shows, read by libvterm.
  TerminalScreen& console_screen() { return console_screen_; }
  const std::string& console_output() const { return console_output_; }
  // The screen dump file the door keeps current.
  const std::string& dump_path() const { return dump_path_; }
  std::optional<ScreenDump> Dump() const { return ReadScreenDump(dump_path_); }

 private:
  int pid_ = -1;
  int console_master_ = -1;
  std::optional<int> exit_code_;
  std::string dump_path_;
  std::string console_output_;
  TerminalScreen console_screen_;
};

}  // namespace quelm::test
