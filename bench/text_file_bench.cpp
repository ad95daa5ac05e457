// How fast a text file reaches the caller: the door started in-process on a
// demo BBS for a remote ANSI caller, whose line is one end of a socket pair
// handed over as FOSSIL_COM1=fd:N and drained by a reader thread. A 1 MiB
// ANSI file (lines of about 78 characters in changing colours) is shown with
// ShowTextFile without paging, the local screen kept current, next to a
// plain text file of the same size through the same pipeline. Prints its
// figures; asserts nothing.
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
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
#include "door/terminal/output_device.h"
#include "door/terminal/screen.h"
#include "door/text/text_files.h"
#include "platform/dos_files.h"
#include "platform/runtime.h"
#include "support/temp_dir.h"
#include "tools/demo_bbs.h"

namespace {

using quelm::bench::Clock;
using quelm::bench::Median;
using quelm::bench::Reader;
using quelm::bench::ThreadCpuSeconds;
constexpr size_t kMebibyte = 1 << 20;
// The rate a caller's text file must reach at least, and the share of the
// plain text's rate that the codes of an ANSI file may cost.
constexpr double kGoalMegabytesPerSecond = 75;
constexpr double kGoalShareOfPlain = 0.8;
// The share of its rate a file keeps when it may be stopped.
constexpr double kGoalShareWithStopKeys = 0.8;

// Lines of about 78 characters, each a few words in changing colours, as a
// display file or a coloured menu is; together a little over 1 MiB.
std::vector<std::string> ColouredLines() {
  static const char* const kWords[] = {"wall", "caller", "message", "line", "door", "colour", "board", "node"};
  std::vector<std::string> lines;
  size_t total = 0;
  for (unsigned n = 0; total < kMebibyte; ++n) {
    std::string line;
    for (unsigned part = 0; line.size() < 64; ++part) {
      const unsigned colour = (n + part) % 8;
      line += "\x1b[" + std::string(colour % 2 == 0 ? "1;" : "0;") + "3" + std::to_string(colour) + "m";
      line += kWords[(n * 3 + part) % 8];
      line += ' ';
      line += std::to_string(n % 1000);
      line += ' ';
    }
    line.resize(78, '.');
    total += line.size() + 2;  // with its CR LF
    lines.push_back(std::move(line));
  }
  return lines;
}

// Runs one measurement several times and reports its median rate.
double Measure(const char* name, Reader& reader, size_t bytes, const char* goal, const std::function<void()>& send,
               const char* only) {
  if (only != nullptr && std::strstr(name, only) == nullptr) return 0;
  // The machine's other work makes single runs vary; the median of several
  // is the figure, and the best shows what the code itself costs.
  const int kRuns = only != nullptr ? 50 : 9;
  const auto [seconds, cpu] = quelm::bench::TimeRuns(reader, kRuns, bytes, [&] {
    send();
    quelm::WaitOutputDrained();
  });
  const double megabytes = static_cast<double>(bytes) / 1e6;
  std::printf("%s: %.1f MB/s (%s; best run %.1f MB/s; %.1f ms of the door's CPU)\n", name,
              megabytes / Median(seconds), goal, megabytes / *std::min_element(seconds.begin(), seconds.end()),
              Median(cpu) * 1e3);
  return megabytes / Median(seconds);
}

// With a word on the command line, only the measurements whose name holds it
// run (for a profiler).
void RunBenchmarks(Reader& reader, const quelm::test::TempDir& folder, const char* only) {
  const std::vector<std::string> lines = ColouredLines();
  std::string ansi;
  for (const std::string& line : lines) ansi += line + "\r\n";
  // The same size in plain text: the words without their colour codes,
  // lines filled up to the same length.
  std::string plain;
  for (size_t at = 0; plain.size() < ansi.size(); ++at) {
    std::string line = "plain " + std::to_string(at % 1000) + " wall caller message line door colour board node";
    line.resize(78, '.');
    plain += line + "\r\n";
  }
  plain.resize(ansi.size());
  folder.Write("ART.ANS", ansi);
  folder.Write("PLAIN.ASC", plain);
  const std::string dos_folder = folder.DosDirectory();

  char goal[96];
  std::snprintf(goal, sizeof goal, "goal at least %.0f MB/s", kGoalMegabytesPerSecond);
  const double plain_rate = Measure("a 1 MiB plain text file through ShowTextFile to a socket, local screen drawn", reader,
                                    plain.size(), goal, [&] { quelm::ShowTextFile(dos_folder + "PLAIN.ASC", "", false); },
                                    only);
  const double ansi_rate = Measure("a 1 MiB ANSI text file through ShowTextFile to a socket, local screen drawn", reader,
                                   ansi.size(), goal, [&] { quelm::ShowTextFile(dos_folder + "ART.ANS", "", false); },
                                   only);
  // A macro's file can be stopped: the device then checks for a stop key
  // between characters, which should cost next to nothing while no key comes.
  const double stoppable_rate = Measure(
      "the same ANSI file with the stop keys \"sS\"", reader, ansi.size(), "for comparison",
      [&] { quelm::ShowTextFile(dos_folder + "ART.ANS", "sS", false); }, only);
  if (plain_rate > 0 && ansi_rate > 0) {
    std::printf("ANSI file at %.2f of the plain file's rate (goal at least %.1f)\n", ansi_rate / plain_rate,
                kGoalShareOfPlain);
  }
  if (ansi_rate > 0 && stoppable_rate > 0) {
    std::printf("ANSI file with stop keys at %.2f of its rate without (goal at least %.1f)\n",
                stoppable_rate / ansi_rate, kGoalShareWithStopKeys);
  }
}

}  // namespace

int main(int argc, char** argv) {
  quelm::test::TempDir home;
  quelm::DemoBbsOptions bbs;
  bbs.remote = true;
  bbs.terminal = quelm::DemoTerminal::kAnsi;
  if (!quelm::MakeDemoBbs(home.path(), bbs)) return 1;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 1;
  for (const std::string& setting : quelm::DemoBbsEnvironment(home.path(), bbs)) {
    const size_t equals = setting.find('=');
    setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
  }
  setenv("FOSSIL_COM1", ("fd:" + std::to_string(pair[1])).c_str(), 1);
  if (chdir(home.path().c_str()) != 0) return 1;

  Reader reader;
  reader.fd = pair[0];
  reader.Start();
  std::printf("cores: %u\n", std::thread::hardware_concurrency());
  quelm::platform::RunProgram([&] {
    quelm::DoorUnitStartUp();
    quelm::StartDoor();
    RunBenchmarks(reader, home, argc > 1 ? argv[1] : nullptr);
  });
  reader.Finish();
  close(pair[0]);
  return 0;
}
