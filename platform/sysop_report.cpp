#include "platform/sysop_report.h"

#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/cp437.h"
#include "platform/fossil_config.h"

namespace quelm::platform {

namespace {

struct KeptLine {
  std::string text;
  bool start_up = false;  // dropped once the session is under way
};

struct SysopReport {
  std::vector<KeptLine> lines;
  bool under_way = false;
  bool remote = false;
  std::optional<std::string> line;  // the noted caller's line
  bool written = false;
};
SysopReport report;

void Keep(std::string_view line, bool start_up) {
  // Leading blanks centre a message on the local screen; written as a line
  // of its own they would only push it aside.
  const size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return;
  line.remove_prefix(start);
  const bool kept =
      std::any_of(report.lines.begin(), report.lines.end(), [&](const KeptLine& other) { return other.text == line; });
  if (!kept) report.lines.push_back({std::string(line), start_up});
}

// The controlling terminal of our session, however it was opened (the
// console opens /dev/tty, a device of its own, for the same terminal).
bool IsControllingTerminal(int descriptor) { return tcgetsid(descriptor) >= 0 && tcgetsid(descriptor) == getsid(0); }

bool SameObject(const struct stat& a, const struct stat& b) {
  if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether two descriptors are the same terminal, socket, pipe or file.
bool SameObject(int a, int b) {
  if (IsControllingTerminal(a) && IsControllingTerminal(b)) return true;
  struct stat first {
  }, second{};
  return fstat(a, &first) == 0 && fstat(b, &second) == 0 && SameObject(first, second);
}

// Whether a line, as FOSSIL_COM<n> gives it, names what the descriptor is.
bool LineIsDescriptor(const LineConfig& config, int descriptor) {
  switch (config.kind) {
    case LineKind::kStdio: return SameObject(descriptor, 0) || SameObject(descriptor, 1);
    case LineKind::kDescriptor: return SameObject(descriptor, config.descriptor);
    case LineKind::kDevice: {
      struct stat device {
      }, opened{};
      return stat(config.path.c_str(), &device) == 0 && fstat(descriptor, &opened) == 0 && SameObject(device, opened);
    }
    case LineKind::kListen:
    case LineKind::kConnect:
      // Sockets the door makes itself, closed by now.
      return false;
  }
  return false;
}

bool AnyLineIsDescriptor(int descriptor) {
  if (report.line) {
    const std::optional<LineConfig> config = ParseLineConfig(*report.line);
    if (config && LineIsDescriptor(*config, descriptor)) return true;
  }
  for (const LineConfig& config : ConfiguredLines()) {
    if (LineIsDescriptor(config, descriptor)) return true;
  }
  return false;
}

// Standard error is the BBS's (or a journal's) open file, blocking, and not
// the door's to make otherwise; a reader that has stopped (a stalled pipe
// or terminal) must not hold the door at its end all the same. So the lines
// go in pieces small enough to fit once the file is ready for any (a pipe
// with room takes a page whole), and the waits for it last this long in
// all; what has not gone by then is dropped. A regular file never waits.
constexpr int64_t kWriteBoundNanoseconds = 2'000'000'000;
constexpr size_t kPieceBytes = 128;

int64_t MonotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void WriteAll(int descriptor, std::string_view bytes) {
  struct stat status {};
  const bool regular = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
  const int64_t deadline = MonotonicNow() + kWriteBoundNanoseconds;
  while (!bytes.empty()) {
    if (!regular) {
      const int64_t left = deadline - MonotonicNow();
      if (left <= 0) return;
      pollfd writable{descriptor, POLLOUT, 0};
      const int ready = poll(&writable, 1, static_cast<int>((left + 999'999) / 1'000'000));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || (writable.revents & POLLOUT) == 0) return;
    }
    const ssize_t n = write(descriptor, bytes.data(), regular ? bytes.size() : std::min(bytes.size(), kPieceBytes));
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

// The kept lines with their PC characters in UTF-8 (the "■" of the BBS's
// messages), each ended as given.
std::string ReportText(std::string_view line_end) {
  std::string text;
  for (const KeptLine& line : report.lines) {
    for (const char c : line.text) {
      const auto byte = static_cast<uint8_t>(c);
      if (byte >= 0x80) {
        text += Cp437Utf8(byte);
      } else {
        text.push_back(c);
      }
    }
    text += line_end;
  }
  return text;
}

}  // namespace

void KeepForSysop(std::string_view line) { Keep(line, false); }

void KeepStartUpLineForSysop(std::string_view line) {
  if (!report.under_way) Keep(line, true);
}

void SessionUnderWay() {
  report.under_way = true;
  std::erase_if(report.lines, [](const KeptLine& line) { return line.start_up; });
}

void NoteCaller(bool remote, std::optional<std::string> line) {
  report.remote = remote;
  report.line = std::move(line);
}

bool StandardErrorIsCallersLine() {
  constexpr int kStandardError = 2;
  if (AnyLineIsDescriptor(kStandardError)) return true;
  return report.remote && !report.line && IsControllingTerminal(0) && IsControllingTerminal(1) &&
         IsControllingTerminal(kStandardError);
}

void WriteSysopReport(Console& console) {
  if (report.written || report.lines.empty()) return;
  report.written = true;
  constexpr int kStandardError = 2;
  const bool error_is_callers = StandardErrorIsCallersLine();
  struct stat error_status {};
  const bool error_open = fstat(kStandardError, &error_status) == 0;
  if (error_open && !error_is_callers) WriteAll(kStandardError, ReportText("\n"));
  const int terminal = console.ChildTerminal();
  if (terminal >= 0 && !(error_open && SameObject(terminal, kStandardError))) {
    console.WriteAfterRestore(ReportText("\r\n"));
  }
}

std::vector<std::string> SysopReportLines() {
  std::vector<std::string> lines;
  for (const KeptLine& line : report.lines) lines.push_back(line.text);
  return lines;
}

void ResetSysopReport() { report = SysopReport{}; }

}  // namespace quelm::platform
