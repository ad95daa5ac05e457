#include "platform/terminal_console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/clock.h"
#include "platform/fossil_config.h"
#include "platform/termination.h"

namespace quelm::platform {

namespace {

// What the signal handlers need to put the terminal back, ready in static
// storage: they may neither allocate nor reach into a console object.
struct SavedTerminal {
  int descriptor = -1;
  termios saved{};
  volatile std::sig_atomic_t raw = 0;  // the terminal is in the door's mode now
};
SavedTerminal terminal;

// Alternate screen, and no automatic wrap, so that a terminal narrower than
// 80 columns cuts lines off instead of wrapping them over the next row.
constexpr std::string_view kEnterBytes = "\x1b[?1049h\x1b[?7l";
// Default colours, cursor shown, wrap back on, main screen back.
constexpr char kResetBytes[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";

// Async-signal-safe: write(2) and tcsetattr(3) only, on static data.
void RestoreSavedTerminal() {
  if (terminal.raw == 0 || terminal.descriptor < 0) return;
  terminal.raw = 0;
  const int saved_errno = errno;
  size_t written = 0;
  while (written < sizeof kResetBytes - 1) {
    const ssize_t n = write(terminal.descriptor, kResetBytes + written, sizeof kResetBytes - 1 - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  tcsetattr(terminal.descriptor, TCSANOW, &terminal.saved);
  errno = saved_errno;
}

// Raw mode: bytes as typed, no echo, no line editing, Ctrl-C and Ctrl-Z
// as keys (no ISIG), Ctrl-S and Ctrl-Q as keys (no IXON), CR kept as CR.
// VMIN and VTIME 0 make a read return at once with what is there.
termios RawMode(const termios& original) {
  termios raw = original;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  return raw;
}

// Bytes read at once; a key sequence split across reads is still decoded.
constexpr size_t kReadChunk = 256;

// The door asks for a key at every step of its output; the terminal is
// looked at no more often than this (and at once after a wait), so a long
// output costs no system call per step and a key is still seen within a
// few milliseconds. The caller's line keeps the same pace.
constexpr int64_t kRecheckNanoseconds = 2'000'000;

// While the terminal holds back output, it is offered the rest this often,
// within a tick of the door's clock.
constexpr int64_t kUnsentRetryNanoseconds = 50'000'000;

// The last words after the end are offered for at most this long in all: a
// terminal nobody reads (a stalled remote session) must not hold the door
// at its very end. What it has not taken by then is dropped.
constexpr int64_t kAfterRestoreNanoseconds = 2'000'000'000;

// While the door has the terminal, writing to it never waits: what it does
// not take now waits in the console for the next try. Around a child
// program and after the end it is blocking again, as it was found.
void SetNonBlocking(int descriptor, bool on) {
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags >= 0) fcntl(descriptor, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}


}  // namespace

std::unique_ptr<TerminalConsole> TerminalConsole::Open(int descriptor) {
  termios original{};
  if (descriptor < 0 || terminal.descriptor >= 0 || tcgetattr(descriptor, &original) != 0) {
    if (descriptor >= 0) close(descriptor);
    return nullptr;
  }
  terminal.saved = original;
  terminal.descriptor = descriptor;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::unique_ptr<TerminalConsole> console(new TerminalConsole(descriptor));
  SetTerminalRestorer(&RestoreSavedTerminal);
  console->ReadWindowSize();
  if (!console->TakeTerminal()) return nullptr;
  return console;
}

TerminalConsole::~TerminalConsole() {
  Restore();
  SetTerminalRestorer(nullptr);
  terminal.descriptor = -1;
  close(descriptor_);
}

void TerminalConsole::GiveTerminalBack() {
  // The reset that follows begins with ESC, which ends a sequence cut short.
  unsent_.clear();
  RestoreSavedTerminal();
  SetNonBlocking(descriptor_, false);
}

bool TerminalConsole::TakeTerminal() {
  const termios raw = RawMode(terminal.saved);
  // Marked first, so that a signal arriving half-way still puts it back.
  terminal.raw = 1;
  if (tcsetattr(descriptor_, TCSANOW, &raw) != 0) {
    terminal.raw = 0;
    return false;
  }
  SetNonBlocking(descriptor_, true);
  // Everything is drawn again, after bytes that begin with ESC.
  unsent_.clear();
  WriteAll(std::string(kEnterBytes));
  renderer_.ForceFullRedraw();
  redraw_pending_ = true;
  decoder_.Reset();
  return true;
}

bool TerminalConsole::InputCheckDue() {
  const uint64_t waits = WaitsEnded();
  const int64_t now = CoarseMonotonicNanoseconds();
  if (waits == waits_at_check_ && now - last_check_ < kRecheckNanoseconds) return false;
  waits_at_check_ = waits;
  last_check_ = now;
  return true;
}

bool TerminalConsole::KeyPressed() {
  if (keys_.empty() && terminal.raw != 0 && InputCheckDue()) ReadInput();
  if (keys_.empty() && decoder_.Pending() &&
      TheClock().MonotonicNanoseconds() - last_input_nanoseconds_ >= kEscapeTimeoutNanoseconds) {
    decoder_.TimeOut(decoded_);
    TakeDecoded();
  }
  return !keys_.empty();
}

BiosKey TerminalConsole::ReadKey() {
  if (keys_.empty() && !KeyPressed()) return {};
  const BiosKey key = keys_.front();
  keys_.pop_front();
  return key;
}

void TerminalConsole::ReadInput() {
  if (input_closed_) return;
  pollfd watched{descriptor_, POLLIN, 0};
  if (poll(&watched, 1, 0) <= 0) return;
  const bool hung_up = (watched.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  if ((watched.revents & POLLIN) != 0) {
    char bytes[kReadChunk];
    const ssize_t n = read(descriptor_, bytes, sizeof bytes);
    if (n > 0) {
      decoder_.Feed(std::string_view(bytes, static_cast<size_t>(n)), decoded_);
      last_input_nanoseconds_ = TheClock().MonotonicNanoseconds();
      TakeDecoded();
      return;
    }
    if (n < 0 && errno != EINTR && errno != EAGAIN) input_closed_ = true;
  }
  // Hung up: no more keys will come. The descriptor is no longer watched,
  // so that the event wait does not wake on it forever.
  if (hung_up) input_closed_ = true;
}

void TerminalConsole::TakeDecoded() {
  for (const BiosKey& key : decoded_) {
    if (keys_.size() < kMaxQueuedKeys) keys_.push_back(key);
  }
  decoded_.clear();
}

void TerminalConsole::Present(const LocalScreen& screen) {
  if (TakeContinued() || waiting_for_foreground_) TakeTerminalAfterStop();
  if (terminal.raw == 0 || output_closed_) return;
  // The screen drawn last goes out whole before anything newer is drawn.
  if (!unsent_.empty() && !SendUnsent()) return;
  if (TakeWindowResized()) {
    ReadWindowSize();
    renderer_.ForceFullRedraw();
    redraw_pending_ = true;
  }
  if (WindowTooSmall()) {
    if (redraw_pending_) DrawTooSmallNotice();
    redraw_pending_ = false;
    return;
  }
  if (!redraw_pending_ && screen.generation() == presented_generation_) return;
  output_.clear();
  renderer_.Render(screen, output_);
  WriteAll(output_);
  presented_generation_ = screen.generation();
  redraw_pending_ = false;
}

void TerminalConsole::TakeTerminalAfterStop() {
  const bool was_waiting = waiting_for_foreground_;
  waiting_for_foreground_ = false;
  if (child_has_terminal_ || restored_ || output_closed_) return;
  if (tcgetpgrp(descriptor_) != getpgrp()) {
    waiting_for_foreground_ = true;
    // The wait about to begin was timed before this was known: it ends at
    // once, so that the next one is timed for the foreground check.
    if (!was_waiting) WakeEventWait();
    return;
  }
  // The window may have changed while the door was stopped, and whoever had
  // the terminal meanwhile drew on it.
  ReadWindowSize();
  TakeTerminal();
}

void TerminalConsole::ReadWindowSize() {
  winsize size{};
  if (ioctl(descriptor_, TIOCGWINSZ, &size) != 0) size = {};
  columns_ = size.ws_col;
  rows_ = size.ws_row;
}

bool TerminalConsole::WindowTooSmall() const {
  return columns_ > 0 && rows_ > 0 && (columns_ < kScreenColumns || rows_ < kScreenRows);
}

void TerminalConsole::DrawTooSmallNotice() {
  // Default colours on a cleared screen, the cursor hidden; the renderer
  // starts afresh when the window is large enough again.
  output_ = "\x1b[H\x1b[0m\x1b[2J\x1b[?25l";
  output_ += kTooSmallNotice;
  output_ += std::to_string(columns_) + " x " + std::to_string(rows_);
  WriteAll(output_);
  renderer_.Reset();
}

int TerminalConsole::InputDescriptor() const {
  return terminal.raw != 0 && !input_closed_ ? descriptor_ : -1;
}

int64_t TerminalConsole::WakeDeadline() const {
  // Becoming the foreground again (the shell's fg) sends no signal to a job
  // that already runs, so it is looked for now and then.
  if (waiting_for_foreground_) return TheClock().MonotonicNanoseconds() + kForegroundCheckNanoseconds;
  if (!unsent_.empty() && terminal.raw != 0 && !output_closed_) {
    return TheClock().MonotonicNanoseconds() + kUnsentRetryNanoseconds;
  }
  if (!keys_.empty() || !decoder_.Pending()) return kNoWakeDeadline;
  return last_input_nanoseconds_ + kEscapeTimeoutNanoseconds;
}

void TerminalConsole::Suspend() {
  child_has_terminal_ = true;
  GiveTerminalBack();
}

void TerminalConsole::Resume() {
  child_has_terminal_ = false;
  if (terminal.raw != 0) return;
  // The child may have changed the terminal's settings for good; what was
  // found at the start is what every end puts back.
  TakeTerminal();
}

int TerminalConsole::ChildTerminal() const { return input_closed_ || output_closed_ ? -1 : descriptor_; }

void TerminalConsole::Restore() {
  restored_ = true;
  GiveTerminalBack();
}

void TerminalConsole::WriteAfterRestore(std::string_view text) {
  if (terminal.raw != 0 || output_closed_) return;
  // The terminal is blocking again, as it was found; these writes are not,
  // and the wait between them is bounded.
  SetNonBlocking(descriptor_, true);
  const int64_t deadline = CoarseMonotonicNanoseconds() + kAfterRestoreNanoseconds;
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(descriptor_, text.data() + written, text.size() - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;
    const int64_t left = deadline - CoarseMonotonicNanoseconds();
    if (left <= 0) break;
    pollfd writable{descriptor_, POLLOUT, 0};
    poll(&writable, 1, static_cast<int>((left + 999'999) / 1'000'000));
  }
  SetNonBlocking(descriptor_, false);
}

void TerminalConsole::WriteAll(const std::string& bytes) {
  unsent_ += bytes;
  SendUnsent();
}

// True once the terminal has taken everything.
bool TerminalConsole::SendUnsent() {
  size_t written = 0;
  while (written < unsent_.size() && !output_closed_) {
    const ssize_t n = write(descriptor_, unsent_.data() + written, unsent_.size() - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      output_closed_ = true;
    }
  }
  unsent_.erase(0, written);
  if (output_closed_) unsent_.clear();
  return unsent_.empty();
}

namespace {

// The device number of the process's controlling terminal. Opening
// /dev/tty does not tell it (that file is a device of its own), so it comes
// from the kernel's record (field 7 of /proc/self/stat), or else from a
// standard descriptor that is the controlling terminal of our session.
std::optional<dev_t> ControllingTerminalDevice() {
  if (FILE* stat_file = std::fopen("/proc/self/stat", "re"); stat_file != nullptr) {
    char line[1024];
    const bool read = std::fgets(line, sizeof line, stat_file) != nullptr;
    std::fclose(stat_file);
    // The command name in parentheses may hold anything; the fields follow
    // the last ')'.
    const char* fields = read ? std::strrchr(line, ')') : nullptr;
    char state = 0;
    int parent = 0, group = 0, session = 0;
    unsigned tty_number = 0;
    if (fields != nullptr &&
        std::sscanf(fields + 1, " %c %d %d %d %u", &state, &parent, &group, &session, &tty_number) == 5) {
      if (tty_number == 0) return std::nullopt;
      // The kernel packs the major number into bits 8-15 and the minor into
      // bits 0-7 and 20-31.
      return makedev((tty_number >> 8) & 0xFFF, (tty_number & 0xFF) | ((tty_number >> 12) & 0xFFF00));
    }
  }
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    struct stat status {};
    if (tcgetsid(descriptor) == getsid(0) && fstat(descriptor, &status) == 0) return status.st_rdev;
  }
  return std::nullopt;
}

bool IsDevice(const struct stat& status, dev_t device) { return S_ISCHR(status.st_mode) && status.st_rdev == device; }

bool DescriptorIsDevice(int descriptor, dev_t device) {
  struct stat status {};
  return fstat(descriptor, &status) == 0 && IsDevice(status, device);
}

// Whether a FOSSIL_COM<n> line names the terminal `device` as the caller's
// line. The driver's own parser reads the value, options and all, so that
// the console and the driver never disagree about which line it names.
bool LineIsDevice(const LineConfig& config, dev_t device) {
  switch (config.kind) {
    case LineKind::kStdio: return DescriptorIsDevice(0, device) || DescriptorIsDevice(1, device);
    case LineKind::kDescriptor: return DescriptorIsDevice(config.descriptor, device);
    case LineKind::kDevice: {
      struct stat status {};
      return stat(config.path.c_str(), &status) == 0 && IsDevice(status, device);
    }
    case LineKind::kListen:
    case LineKind::kConnect: return false;
  }
  return false;
}

// Whether any configured FOSSIL port is the controlling terminal.
bool ControllingTerminalIsCallersLine() {
  const std::optional<dev_t> device = ControllingTerminalDevice();
  if (!device) return false;
  for (const LineConfig& config : ConfiguredLines()) {
    if (LineIsDevice(config, *device)) return true;
  }
  return false;
}

std::unique_ptr<Console> OpenTerminal(const char* path) {
  // Non-blocking, so that a serial terminal without carrier does not hold the open.
  const int descriptor = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return nullptr;
  return TerminalConsole::Open(descriptor);
}

}  // namespace

bool LineIsControllingTerminal(std::string_view line) {
  const std::optional<dev_t> device = ControllingTerminalDevice();
  if (!device) return false;
  const std::optional<LineConfig> config = ParseLineConfig(line);
  return config && LineIsDevice(*config, *device);
}

bool ConsoleDependsOnSession() {
  const char* choice = std::getenv("DOOR_CONSOLE");
  const std::string_view value = choice != nullptr ? choice : "";
  if (!value.empty() && value != "auto") return false;
  const std::optional<dev_t> device = ControllingTerminalDevice();
  if (!device || ControllingTerminalIsCallersLine()) return false;
  return DescriptorIsDevice(0, *device) && DescriptorIsDevice(1, *device);
}

std::unique_ptr<Console> OpenConsoleFromEnvironment() {
  const char* choice = std::getenv("DOOR_CONSOLE");
  const std::string_view value = choice != nullptr ? choice : "";
  if (value == "none") return nullptr;
  if (value.empty() || value == "auto") {
    // The caller's line shown as the sysop's screen would garble both.
    if (ControllingTerminalIsCallersLine()) return nullptr;
    return OpenTerminal("/dev/tty");
  }
  return OpenTerminal(choice);
}

}  // namespace quelm::platform
