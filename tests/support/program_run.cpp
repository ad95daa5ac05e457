/*
 * Starts the door in a child process and lets a test type to it, watch it and wait for it. The
 * constructor prepares the pty and the environment before forking, and the child places its
 * descriptors and then calls execve. PumpConsole feeds what it reads to both the raw log and the
 * terminal emulator; WaitUntil, WaitForExit and SettleConsole go through it, so the door's output
 * is drained while the test waits. The screen dump takes a separate path, through a file in the
 * working directory.
 */
#include "support/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "platform/cp437.h"

namespace quelm::test {

namespace {

// Two bytes per cell, then one each for the cursor's column, row and visibility.
constexpr size_t kDumpSize = platform::kScreenColumns * platform::kScreenRows * 2 + 3;

// In the child: makes descriptor from also descriptor to, open across exec.
// A descriptor already in its place only loses its close-on-exec flag.
void PlaceDescriptor(int from, int to) {
  if (from == to) {
    fcntl(to, F_SETFD, 0);
  } else {
    dup2(from, to);
  }
}

}  // namespace

std::string ScreenDump::RowText(int row) const {
  std::string text;
  for (int column = 1; column <= platform::kScreenColumns; ++column) {
    text.push_back(static_cast<char>(At(column, row).character));
  }
  return text;
}

std::optional<ScreenDump> ReadScreenDump(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A missing file reads as no bytes and a half-written one is short, so both count as no dump.
  if (bytes.size() != kDumpSize) return std::nullopt;
  ScreenDump dump;
  for (size_t i = 0; i < dump.cells.size(); ++i) {
    dump.cells[i] = platform::Cell{static_cast<uint8_t>(bytes[2 * i]), static_cast<uint8_t>(bytes[2 * i + 1])};
  }
  dump.cursor_column = static_cast<uint8_t>(bytes[kDumpSize - 3]);
  dump.cursor_row = static_cast<uint8_t>(bytes[kDumpSize - 2]);
  dump.cursor_visible = bytes[kDumpSize - 1] != 0;
  return dump;
}

std::string ScreenText(const std::optional<ScreenDump>& dump) {
  if (!dump) return "(no screen dump)";
  std::string text;
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    text += "\n|";
    for (const char c : dump->RowText(row)) text += platform::Cp437Utf8(static_cast<uint8_t>(c));
    text += "|";
  }
  return text;
}

DoorProcess::DoorProcess(const Options& options) {
  dump_path_ = options.working_directory + "/screen.dump";
  std::string console_path = "none";
  int console_slave = -1;
  if (options.console) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&console_master_, &console_slave, nullptr, nullptr, &size) != 0) {
      throw std::runtime_error("openpty failed");
    }
    console_path = ttyname(console_slave);
    // Keeps the master out of the door, which would otherwise hold the other end of its own
    // console open.
    fcntl(console_master_, F_SETFD, FD_CLOEXEC);
  }
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=/tmp", "TERM=xterm",
                                          "DOOR_SCREEN_DUMP=" + dump_path_};
  // A test's own DOOR_CONSOLE replaces the default, so that the list does not get a second one
  // from here.
  const bool console_chosen = std::any_of(options.environment.begin(), options.environment.end(),
                                          [](const std::string& entry) { return entry.starts_with("DOOR_CONSOLE="); });
  if (!console_chosen) environment.push_back("DOOR_CONSOLE=" + console_path);
  // A sanitizer build's settings reach the door as they reach the test.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
  }
  environment.insert(environment.end(), options.environment.begin(), options.environment.end());

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // A new session has no controlling terminal, which TIOCSCTTY below needs in order to give the
    // door one.
    setsid();
    // Above the descriptors placed below, so that placing them cannot close it.
    const int null = fcntl(open("/dev/null", O_RDWR), F_DUPFD, 10);
    const bool caller_on_streams = options.caller_descriptor >= 0 && options.caller_on_standard_streams;
    // The copy at 10 or above survives the placing of the caller on 3, even when standard_streams
    // is itself 3.
    const int streams = caller_on_streams           ? options.caller_descriptor
                        : options.standard_streams >= 0 ? fcntl(options.standard_streams, F_DUPFD, 10)
                                                        : null;
    // Goes before the loop, which would overwrite a caller descriptor numbered 0, 1 or 2.
    if (options.caller_descriptor >= 0 && !caller_on_streams) PlaceDescriptor(options.caller_descriptor, 3);
    for (int stream = 0; stream <= 2; ++stream) PlaceDescriptor(streams, stream);
    if (streams != null && isatty(0)) ioctl(0, TIOCSCTTY, 0);
    // _exit leaves out the exit handlers and buffered output that fork copied from the test; 126
    // shows a failed chdir and 127 a failed execve.
    if (chdir(options.working_directory.c_str()) != 0) _exit(126);
    std::vector<char*> argv{const_cast<char*>(options.program.c_str())};
    for (const std::string& argument : options.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    execve(options.program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // The door opens the console by its path; the test keeps only the master.
  if (console_slave >= 0) close(console_slave);
}

DoorProcess::~DoorProcess() {
  if (running()) {
    // The wait collects the killed child, which would otherwise stay a zombie while the test
    // program runs.
    kill(pid_, SIGKILL);
    WaitForExit(std::chrono::milliseconds(2000));
  }
  if (console_master_ >= 0) close(console_master_);
}

void DoorProcess::TypeOnConsole(std::string_view bytes) {
  // A pty may take part of the bytes, so the rest is offered again; an error, such as having no
  // console, drops it.
  while (!bytes.empty()) {
    const ssize_t written = write(console_master_, bytes.data(), bytes.size());
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

void DoorProcess::PumpConsole(std::chrono::milliseconds duration, bool until_output) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || console_master_ < 0) {
      // With no console the time is slept away, so that WaitUntil does not spin.
      if (console_master_ < 0) std::this_thread::sleep_for(std::max(left, std::chrono::milliseconds(0)));
      return;
    }
    pollfd watched{console_master_, POLLIN, 0};
    if (poll(&watched, 1, static_cast<int>(left.count())) <= 0) return;
    char buffer[8192];
    const ssize_t got = read(console_master_, buffer, sizeof buffer);
    // Once no process has the slave open, poll returns at once and read fails; the short sleep
    // keeps this from spinning until the deadline.
    if (got <= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    console_output_.append(buffer, static_cast<size_t>(got));
    console_screen_.Feed(std::string_view(buffer, static_cast<size_t>(got)));
    if (until_output) return;
  }
}

void DoorProcess::SettleConsole() {
  constexpr auto kQuiet = std::chrono::milliseconds(150);
  // Stops after a 150 ms slice without output, or after 100 slices, about 15 seconds, if the door
  // keeps drawing.
  for (int round = 0; round < 100; ++round) {
    const size_t before = console_output_.size();
    PumpConsole(kQuiet);
    if (console_output_.size() == before) return;
  }
}

bool DoorProcess::WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    PumpConsole(std::chrono::milliseconds(20), true);
  }
  // One last look, for a condition that came true during the final pump or for a timeout of zero.
  return condition();
}

bool DoorProcess::running() {
  // A reaped pid may be given to another process, so once the exit code is known neither waitpid
  // nor kill uses it.
  if (exit_code_ || pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    // A death by signal is told as the shell does: SIGKILL, 9, gives 137.
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  return true;
}

std::optional<int> DoorProcess::WaitForExit(std::chrono::milliseconds timeout) {
  WaitUntil([this] { return !running(); }, timeout);
  return exit_code_;
}

void DoorProcess::Signal(int signal_number) {
  if (running()) kill(pid_, signal_number);
}

void DoorProcess::ResizeConsole(int columns, int rows) {
  const winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
  if (console_master_ >= 0) ioctl(console_master_, TIOCSWINSZ, &size);
  // The pty is not the door's controlling terminal, so the kernel sends no
  // SIGWINCH of its own.
  Signal(SIGWINCH);
}

}  // namespace quelm::test
