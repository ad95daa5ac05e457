// How fast written text reaches the caller through the whole output
// pipeline: the door started in-process on a demo BBS for a remote ANSI
// caller, whose line is one end of a socket pair handed over as
// FOSSIL_COM1=fd:N and drained by a reader thread. The text is 1 MiB of
// ANSI art as display files hold it: code page 437 blocks, shades and box
// lines in changing colours, cursor moves forward, up and down, and lines
// that scroll the local screen, written as the door writes, in lines; the
// local screen is kept current as it goes.
//
// Each figure is measured three times, in a child process of its own:
// headless (no sysop's console), with the sysop's screen drawn on a
// pseudo-terminal that a thread reads, as a sysop's terminal would, and
// headless for a caller whose line is marked ",utf8" (the glyphs then go
// out as UTF-8; rates count the door's own bytes, so they compare). Beside
// it, in the same run: one write() of the same bytes into a socket pair of
// the same kind (the floor no door can beat), and the same bytes through
// SendToCaller alone and through SendChar one by one. With the sysop's
// screen drawn, also the order of the two screens: the art is written and
// the door then waits, as after any output, which draws the sysop's screen;
// the caller's last byte should have come before that drawing begins.
// Prints its figures; asserts nothing.
//
//   pipeline_bench [word]   only the measurements whose name holds the
//                           word, more often (for a profiler)
#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/caller_reader.h"
#include "door/session/door_start.h"
#include "door/terminal/fossil.h"
#include "door/terminal/multitasker.h"
#include "door/terminal/output_device.h"
#include "door/terminal/screen.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/runtime.h"
#include "platform/terminal_console.h"
#include "platform/utf8_line.h"
#include "support/temp_dir.h"
#include "tools/demo_bbs.h"

namespace {

using quelm::bench::Clock;
using quelm::bench::Median;
using quelm::bench::Reader;
using quelm::bench::ThreadCpuSeconds;
constexpr size_t kMebibyte = 1 << 20;
// The pipeline, local screen kept current, against one write() of the same
// bytes into the same kind of socket: the share it is meant to reach some
// day (its instructions per MiB are the goal now, which
// scripts/count-instructions.sh counts).
constexpr double kStretchShareOfOneWrite = 0.12;
// Drawing the sysop's screen on a terminal costs at most a fifth of the
// headless rate.
constexpr double kGoalConsoleShareOfHeadless = 0.8;
// Translating the glyphs for a UTF-8 terminal keeps at least this share of
// the rate for the PC's character set.
constexpr double kGoalUtf8ShareOfCp437 = 0.75;
// The machine's other work makes whole runs of the benchmark vary too: the
// shares are taken this many times over, and their median is the figure.
constexpr int kRounds = 7;

// Code page 437 bytes that ANSI art is drawn with: shades, blocks, half
// blocks, box lines and corners.
constexpr unsigned char kArtGlyphs[] = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xC4, 0xCD,
                                        0xB3, 0xBA, 0xDA, 0xBF, 0xC0, 0xD9, 0xC9, 0xBB, 0xC8, 0xBC, 0xFE};

// Lines of up to 79 columns as ANSI art is: runs of glyphs in changing
// colours, gaps jumped with a cursor move, a word now and then, and every
// so often a step up to touch the line above and back down. Together a
// little over 1 MiB; each line ends in CR LF, so the screen scrolls.
std::vector<std::string> ArtLines() {
  static const char* const kWords[] = {"wall", "caller", "message", "line", "door", "colour", "board", "node"};
  std::vector<std::string> lines;
  size_t total = 0;
  uint32_t random = 12345;
  const auto next = [&random](uint32_t below) {
    random = random * 1103515245u + 12345u;
    return (random >> 16) % below;
  };
  for (unsigned n = 0; total < kMebibyte; ++n) {
    std::string line;
    int column = 0;
    while (column < 72) {
      const uint32_t colour = next(8);
      line += "\x1b[" + std::string(next(2) == 0 ? "1;" : "0;") + "3" + std::to_string(colour);
      if (next(4) == 0) line += ";4" + std::to_string(next(8));
      line += "m";
      switch (next(6)) {
        case 0: {  // a gap jumped over
          const int gap = 1 + static_cast<int>(next(6));
          line += "\x1b[" + std::to_string(gap) + "C";
          column += gap;
          break;
        }
        case 1: {  // a word
          const std::string word = kWords[next(8)];
          line += word + " ";
          column += static_cast<int>(word.size()) + 1;
          break;
        }
        default: {  // a run of glyphs
          const int run = 3 + static_cast<int>(next(10));
          for (int i = 0; i < run; ++i) line += static_cast<char>(kArtGlyphs[next(sizeof kArtGlyphs)]);
          column += run;
          break;
        }
      }
    }
    if (n % 16 == 15) line += "\x1b[A\x1b[3D\xDC\xDC\xDC\x1b[B";  // back up a line and down again
    if (n % 64 == 63) line += "\x1b[K";
    total += line.size() + 2;  // with its CR LF
    lines.push_back(std::move(line));
  }
  return lines;
}

// Runs one measurement several times; the median rate in MB/s, and the
// line it prints.
// bytes is what the door writes; arriving, when not 0, what the caller gets
// for it (more, on a line that translates).
double Measure(const char* name, Reader& reader, size_t bytes, const std::string& note,
               const std::function<void()>& send, const char* only, size_t arriving = 0) {
  if (only != nullptr && std::strstr(name, only) == nullptr) return 0;
  // The machine's other work makes single runs vary; the median of several
  // is the figure, and the best shows what the code itself costs.
  const int kRuns = only != nullptr ? 50 : 9;
  const auto [seconds, cpu] = quelm::bench::TimeRuns(reader, kRuns, arriving != 0 ? arriving : bytes, send);
  const double megabytes = static_cast<double>(bytes) / 1e6;
  const double rate = megabytes / Median(seconds);
  std::printf("  %s: %.1f MB/s (%sbest run %.1f MB/s; %.1f ms of the sending thread's CPU)\n", name, rate,
              note.c_str(), megabytes / *std::min_element(seconds.begin(), seconds.end()), Median(cpu) * 1e3);
  std::fflush(stdout);
  return rate;
}

// One write() of all the bytes into a fresh socket pair of the kind the
// door's line is, read on the other side as the caller's is: the floor.
double MeasureOneWrite(const std::string& all, const char* only) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 0;
  Reader reader;
  reader.fd = pair[0];
  reader.Start();
  const double rate = Measure("one write() of the same bytes into a socket", reader, all.size(), "the floor; ", [&] {
    size_t done = 0;
    while (done < all.size()) {
      const ssize_t n = write(pair[1], all.data() + done, all.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }, only);
  reader.Finish();
  close(pair[0]);
  close(pair[1]);
  return rate;
}

struct Rates {
  double pipeline = 0;
  double one_write = 0;
};

// With the sysop's screen drawn: runs of the art, each followed by the wait
// that draws that screen; prints the latest the caller's last byte came
// after the drawing began to reach the sysop's terminal, over the runs.
void MeasureOrder(Reader& reader, Reader& terminal, const std::vector<std::string>& lines, size_t arriving,
                  const char* only) {
  if (only != nullptr && std::strstr("the order of the two screens", only) == nullptr) return;
  constexpr int kRuns = 9;
  std::vector<double> gaps;
  for (int run = 0; run < kRuns; ++run) {
    reader.Quiet();
    terminal.Quiet();
    const size_t before = reader.received;
    terminal.first_arrival = 0;
    const auto start = Clock::now();
    for (const std::string& line : lines) quelm::WriteLine(line);
    // Each run ends on a screen of its own, which the sysop's terminal does
    // not show yet.
    const std::string last = "run " + std::to_string(run + 1);
    quelm::WriteLine(last);
    // The door waits, as it does after any output: the caller's line is
    // flushed and the sysop's screen drawn.
    quelm::ReleaseTimeSliceUntil(0);
    quelm::WaitOutputDrained();
    reader.WaitFor(before + arriving + last.size() + 2, start);
    const auto give_up = Clock::now() + std::chrono::seconds(5);
    while (terminal.first_arrival == 0 && Clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    if (terminal.first_arrival == 0) {
      std::printf("  the sysop's screen was not drawn\n");
      return;
    }
    gaps.push_back(
        std::chrono::duration<double, std::milli>(Clock::duration(reader.last_arrival - terminal.first_arrival))
            .count());
  }
  const auto when = [](double gap) { return gap > 0 ? "after" : "before"; };
  const double worst = *std::max_element(gaps.begin(), gaps.end());
  const double median = Median(gaps);
  std::printf(
      "  the caller's last byte came %.3f ms %s the sysop's screen began to be drawn at worst, %.3f ms %s "
      "in the median of %d runs (goal: before)\n",
      std::abs(worst), when(worst), std::abs(median), when(median), kRuns);
  std::fflush(stdout);
}

// With a word on the command line, only the measurements whose name holds it
// run (for a profiler).
Rates RunBenchmarks(Reader& reader, Reader* terminal, const char* only, bool utf8) {
  const std::vector<std::string> lines = ArtLines();
  std::string all;
  for (const std::string& line : lines) all += line + "\r\n";
  std::string translated;
  if (utf8) quelm::platform::Utf8Line::Encode(all, translated);
  const size_t arriving = utf8 ? translated.size() : all.size();

  Rates rates;
  rates.one_write = MeasureOneWrite(all, only);
  rates.pipeline = Measure("1 MiB of ANSI art through WriteLine to a socket, local screen kept current", reader,
                           all.size(), "", [&] {
                             for (const std::string& line : lines) quelm::WriteLine(line);
                             quelm::WaitOutputDrained();
                           }, only, arriving);
  if (rates.one_write > 0 && rates.pipeline > 0) {
    std::printf("  the pipeline reaches %.2f of one write() (stretch goal %.2f)\n", rates.pipeline / rates.one_write,
                kStretchShareOfOneWrite);
  }
  if (terminal != nullptr) MeasureOrder(reader, *terminal, lines, arriving, only);
  Measure("the same bytes through SendToCaller", reader, all.size(), "the line alone; ", [&] {
    for (size_t at = 0; at < all.size(); at += 80) quelm::SendToCaller(std::string_view(all).substr(at, 80));
    quelm::WaitOutputDrained();
  }, only, arriving);
  Measure("the same bytes through SendChar one by one", reader, all.size(), "the line alone; ", [&] {
    for (char byte : all) quelm::SendChar(static_cast<uint8_t>(byte));
    quelm::WaitOutputDrained();
  }, only, arriving);
  return rates;
}

// In a child process: starts the door, headless or with its console on a
// new pseudo-terminal, and measures. Sends the rates to the parent.
[[noreturn]] void RunMode(bool console_on_terminal, bool utf8, const char* only, int result_fd) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) _exit(1);
  setenv("FOSSIL_COM1", ("fd:" + std::to_string(pair[1]) + (utf8 ? ",utf8" : "")).c_str(), 1);
  // What the door draws on the sysop's terminal is read as a terminal would.
  Reader terminal;
  std::unique_ptr<quelm::platform::Console> console;
  if (console_on_terminal) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    int slave = -1;
    if (openpty(&terminal.fd, &slave, nullptr, nullptr, &size) != 0) _exit(1);
    console = quelm::platform::TerminalConsole::Open(slave);
    if (!console) _exit(1);
    quelm::platform::InstallConsole(console.get());
    terminal.Start();
  }
  Reader reader;
  reader.fd = pair[0];
  reader.Start();
  Rates rates;
  quelm::platform::RunProgram([&] {
    quelm::DoorUnitStartUp();
    quelm::StartDoor();
    rates = RunBenchmarks(reader, console_on_terminal ? &terminal : nullptr, only, utf8);
  });
  reader.Finish();
  quelm::platform::TheConsole().Restore();
  quelm::platform::InstallConsole(nullptr);
  console.reset();
  terminal.Finish();
  (void)!write(result_fd, &rates, sizeof rates);
  std::fflush(stdout);
  _exit(0);
}

// Quiet, the child prints nothing: a round taken for the spread alone.
Rates RunInChild(const char* title, bool console_on_terminal, bool utf8, const char* only, bool quiet) {
  if (!quiet) std::printf("%s:\n", title);
  std::fflush(stdout);
  int results[2];
  if (pipe(results) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(results[0]);
    if (quiet) {
      const int nowhere = open("/dev/null", O_WRONLY);
      if (nowhere >= 0) dup2(nowhere, STDOUT_FILENO);
    }
    RunMode(console_on_terminal, utf8, only, results[1]);
  }
  close(results[1]);
  Rates rates;
  if (read(results[0], &rates, sizeof rates) != static_cast<ssize_t>(sizeof rates)) rates = {};
  close(results[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return rates;
}

}  // namespace

int main(int argc, char** argv) {
  quelm::test::TempDir home;
  quelm::DemoBbsOptions bbs;
  bbs.remote = true;
  bbs.terminal = quelm::DemoTerminal::kAnsi;
  if (!quelm::MakeDemoBbs(home.path(), bbs)) return 1;
  for (const std::string& setting : quelm::DemoBbsEnvironment(home.path(), bbs)) {
    const size_t equals = setting.find('=');
    setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
  }
  setenv("DOOR_CONSOLE", "none", 1);
  if (chdir(home.path().c_str()) != 0) return 1;

  const char* only = argc > 1 ? argv[1] : nullptr;
  std::printf("cores: %u\n", std::thread::hardware_concurrency());
  // The first round prints every figure; the others only add to the shares.
  const int rounds = only != nullptr ? 1 : kRounds;
  std::vector<double> of_one_write, drawn_share, utf8_share;
  for (int round = 0; round < rounds; ++round) {
    const bool quiet = round > 0;
    const Rates headless = RunInChild("headless (no sysop's console)", false, false, only, quiet);
    const Rates drawn = RunInChild("the sysop's screen drawn on a pseudo-terminal", true, false, only, quiet);
    const Rates utf8 = RunInChild("headless, the caller's line marked ,utf8", false, true, only, quiet);
    if (headless.pipeline <= 0) continue;
    if (headless.one_write > 0) of_one_write.push_back(headless.pipeline / headless.one_write);
    if (drawn.pipeline > 0) drawn_share.push_back(drawn.pipeline / headless.pipeline);
    if (utf8.pipeline > 0) utf8_share.push_back(utf8.pipeline / headless.pipeline);
  }
  const auto spread = [rounds](const char* what, const std::vector<double>& shares, const char* goal, double share) {
    if (shares.empty()) return;
    std::printf("%s: %.2f in the median of %d rounds (%.2f to %.2f; %s %.2f)\n", what, Median(shares), rounds,
                *std::min_element(shares.begin(), shares.end()), *std::max_element(shares.begin(), shares.end()), goal,
                share);
  };
  spread("headless, the pipeline's rate against one write() of the same bytes", of_one_write, "stretch goal",
         kStretchShareOfOneWrite);
  spread("with the sysop's screen drawn, the pipeline's rate against the headless one", drawn_share, "goal at least",
         kGoalConsoleShareOfHeadless);
  spread("for a UTF-8 caller, the pipeline's rate against the one for the PC's character set", utf8_share,
         "goal at least", kGoalUtf8ShareOfCp437);
  return 0;
}
