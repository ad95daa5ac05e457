// The console on a pseudo-terminal: keys typed at the master, the screen
// read back from it with libvterm, and the terminal's modes put back at
// every end, also when a signal ends the process.
#include "platform/terminal_console.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/termination.h"
#include "unit/terminal_screen_reader.h"

namespace quelm::platform {
namespace {

// Written to the terminal after the console's output, so that a reader of
// the master knows it has everything before it (a window title: harmless).
constexpr std::string_view kSentinel = "\x1b]2;sentinel\x07";
// Only a bound for a test that fails, never a measure of speed.
constexpr int kPatienceMilliseconds = 10'000;

// A monotonic clock that moves only when told, for the ESC time-out.
class StoppedClock final : public Clock {
 public:
  int64_t MonotonicNanoseconds() override { return now; }
  DateTime Now() override { return {}; }
  void WaitUntil(int64_t, std::span<const int>) override {}
  int64_t now = 1'000'000'000;
};

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

class TerminalConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
    InstallClock(&clock_);
  }
  void TearDown() override {
    ResetTermination();
    InstallClock(nullptr);
    close(master_);
    close(slave_);
  }

  std::unique_ptr<TerminalConsole> OpenConsole() { return TerminalConsole::Open(dup(slave_)); }

  termios SlaveModes() const {
    termios modes{};
    tcgetattr(slave_, &modes);
    return modes;
  }

  // Everything the console wrote to the terminal so far.
  std::string ReadScreenBytes() {
    EXPECT_EQ(write(slave_, kSentinel.data(), kSentinel.size()), static_cast<ssize_t>(kSentinel.size()));
    std::string bytes;
    while (bytes.find(kSentinel) == std::string::npos) {
      pollfd readable{master_, POLLIN, 0};
      if (poll(&readable, 1, kPatienceMilliseconds) <= 0) {
        ADD_FAILURE() << "the terminal's output stopped";
        return bytes;
      }
      char chunk[4096];
      const ssize_t n = read(master_, chunk, sizeof chunk);
      if (n <= 0) return bytes;
      bytes.append(chunk, static_cast<size_t>(n));
    }
    return bytes.substr(0, bytes.find(kSentinel));
  }

  void Type(std::string_view bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Reads keys until `count` have come or the terminal stays silent.
  std::vector<BiosKey> Keys(TerminalConsole& console, size_t count) {
    std::vector<BiosKey> keys;
    while (keys.size() < count) {
      if (console.KeyPressed()) {
        keys.push_back(console.ReadKey());
        continue;
      }
      pollfd readable{console.InputDescriptor(), POLLIN, 0};
      if (poll(&readable, 1, kPatienceMilliseconds) <= 0) break;
    }
    return keys;
  }

  int master_ = -1;
  int slave_ = -1;
  termios before_{};
  StoppedClock clock_;
};

TEST_F(TerminalConsoleTest, TypedKeysArriveAsBiosKeys) {
  auto console = OpenConsole();
  ASSERT_NE(console, nullptr);
  EXPECT_EQ(console->InputDescriptor() >= 0, true);
  Type("a\x1b[A\x7f\r\x03\x1b[1;5D\x13\x1a");
  const std::vector<BiosKey> expected{{'a', 0}, {0, 72}, {8, 0}, {13, 0}, {3, 0}, {0, 115}, {0x13, 0}, {0x1A, 0}};
  EXPECT_EQ(Keys(*console, expected.size()), expected);
  EXPECT_FALSE(console->KeyPressed());
}

TEST_F(TerminalConsoleTest, LoneEscapeIsTheEscapeKeyAfterTheTimeOut) {
  auto console = OpenConsole();
  ASSERT_NE(console, nullptr);
  Type("\x1b");
  pollfd readable{console->InputDescriptor(), POLLIN, 0};
  ASSERT_EQ(poll(&readable, 1, kPatienceMilliseconds), 1);
  EXPECT_FALSE(console->KeyPressed());  // could still be the start of a sequence
  EXPECT_EQ(console->WakeDeadline(), clock_.now + kEscapeTimeoutNanoseconds) << "a wait ends with the pause";
  clock_.now += kEscapeTimeoutNanoseconds;
  ASSERT_TRUE(console->KeyPressed());
  EXPECT_EQ(console->ReadKey(), (BiosKey{27, 0}));
  EXPECT_EQ(console->WakeDeadline(), kNoWakeDeadline);
}

// The terminal is looked at only every few milliseconds while the door
// writes, but always at the first key poll after a wait: the wait may have
// ended because a key came.
TEST_F(TerminalConsoleTest, AKeyThatEndsAWaitIsReadAtOnce) {
  auto console = OpenConsole();
  ASSERT_NE(console, nullptr);
  EXPECT_FALSE(console->KeyPressed());
  Type("x");
  InstallClock(nullptr);
  Clock& clock = TheClock();
  const int descriptors[] = {console->InputDescriptor()};
  clock.WaitUntil(clock.MonotonicNanoseconds() + int64_t{kPatienceMilliseconds} * 1'000'000, descriptors);
  ASSERT_TRUE(console->KeyPressed());
  EXPECT_EQ(console->ReadKey(), (BiosKey{'x', 0}));
}

LocalScreen SampleScreen() {
  LocalScreen screen;
  screen.SetAttribute(0x1E);
  screen.ClearWindow();
  for (uint8_t c : std::string("\xc9\xcd\xcd\xbb Quelm \x01\x02\x03 wall")) screen.Write(c);
  screen.SetAttribute(0x8C);
  screen.GoTo(10, 5);
  for (uint8_t c : std::string("blinking red")) screen.Write(c);
  return screen;
}

TEST_F(TerminalConsoleTest, PresentShowsTheCellsOnTheAlternateScreen) {
  auto console = OpenConsole();
  ASSERT_NE(console, nullptr);
  LocalScreen screen = SampleScreen();
  test::TerminalScreenReader terminal;
  console->Present(screen);
  terminal.Write(ReadScreenBytes());
  EXPECT_TRUE(terminal.AlternateScreen());
  EXPECT_EQ(terminal.Difference(screen), "");

  screen.At(1, 25) = Cell{'!', 0x4F};
  console->Present(screen);
  const std::string delta = ReadScreenBytes();
  terminal.Write(delta);
  EXPECT_EQ(terminal.Difference(screen), "");
  EXPECT_LE(delta.size(), 40u);

  // An unchanged screen sends nothing.
  console->Present(screen);
  EXPECT_EQ(ReadScreenBytes(), "");
}

TEST_F(TerminalConsoleTest, RestorePutsTheTerminalBackOnce) {
  auto console = OpenConsole();
  ASSERT_NE(console, nullptr);
  EXPECT_FALSE(SameModes(SlaveModes(), before_));
  EXPECT_EQ(SlaveModes().c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(SlaveModes().c_iflag & (IXON | ICRNL), 0u);
  test::TerminalScreenReader terminal;
  LocalScreen screen = SampleScreen();
  screen.SetCursorVisible(false);
  console->Present(screen);
  console->Restore();
  terminal.Write(ReadScreenBytes());
  EXPECT_TRUE(SameModes(SlaveModes(), before_));
  EXPECT_FALSE(terminal.AlternateScreen());
  EXPECT_TRUE(terminal.CursorVisible());
  // A second Restore, and the end of the console, change nothing more.
  console->Restore();
  console->Present(screen);
  console.reset();
  EXPECT_EQ(ReadScreenBytes(), "");
  EXPECT_TRUE(SameModes(SlaveModes(), before_));
}

TEST_F(TerminalConsoleTest, SuspendAndResumeAroundAChildProgram) {
  auto console = OpenConsole();
  ASSERT_NE(console, nullptr);
  LocalScreen screen = SampleScreen();
  console->Present(screen);
  ReadScreenBytes();
  console->Suspend();
  EXPECT_TRUE(SameModes(SlaveModes(), before_));
  EXPECT_EQ(console->InputDescriptor(), -1);  // the child reads the keys now
  ReadScreenBytes();
  // The child leaves its own output behind.
  ASSERT_EQ(write(slave_, "child output\r\n", 14), 14);
  console->Resume();
  EXPECT_EQ(SlaveModes().c_lflag & ICANON, 0u);
  // The whole screen is drawn again, though the cells did not change.
  console->Present(screen);
  test::TerminalScreenReader terminal;
  terminal.Write(ReadScreenBytes());
  EXPECT_TRUE(terminal.AlternateScreen());
  EXPECT_EQ(terminal.Difference(screen), "");
}

TEST_F(TerminalConsoleTest, WindowChangeRedrawsEverything) {
  InstallTerminationHandlers();
  auto console = OpenConsole();
  ASSERT_NE(console, nullptr);
  LocalScreen screen = SampleScreen();
  console->Present(screen);
  ReadScreenBytes();
  raise(SIGWINCH);
  console->Present(screen);
  test::TerminalScreenReader terminal;
  terminal.Write(ReadScreenBytes());
  EXPECT_EQ(terminal.Difference(screen), "");
}

TEST_F(TerminalConsoleTest, OnlyOneConsoleAtATime) {
  auto console = OpenConsole();
  ASSERT_NE(console, nullptr);
  EXPECT_EQ(OpenConsole(), nullptr);
  console.reset();
  EXPECT_NE(OpenConsole(), nullptr);
  EXPECT_EQ(TerminalConsole::Open(open("/dev/null", O_RDWR)), nullptr);  // no terminal
}

// The wait status of a child, which is killed when it does not end within
// the test's patience.
int WaitForChild(pid_t child) {
  int status = 0;
  for (int waited = 0; waited < kPatienceMilliseconds; ++waited) {
    if (waitpid(child, &status, WNOHANG) == child) return status;
    usleep(1000);
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  ADD_FAILURE() << "the child did not end";
  return status;
}

// Runs `body` in a child process with the console open on the pty and the
// termination handlers installed; returns the child's wait status.
template <typename Body>
int RunChild(int slave, Body body) {
  const pid_t child = fork();
  if (child == 0) {
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    InstallTerminationHandlers();
    auto console = TerminalConsole::Open(dup(slave));
    if (console == nullptr) _exit(100);
    body(*console);
    _exit(101);
  }
  return WaitForChild(child);
}

// Draws over every cell it writes, differently from the frame before.
void DrawFrame(LocalScreen& screen, int frame) {
  screen.SetAttribute(frame % 2 == 0 ? 0x1E : 0x4F);
  screen.ClearWindow();
  for (int cell = 0; cell < 80 * 24; ++cell) screen.Write(static_cast<uint8_t>('A' + frame % 26));
}

// The sysop's terminal stops reading (a stalled remote session): drawing on
// it never holds the door, and once it reads again it gets the screen the
// door shows by then.
TEST_F(TerminalConsoleTest, ATerminalNobodyReadsNeverHoldsTheDoor) {
  constexpr int kFrames = 300;  // far more than a terminal's buffer holds
  int presented[2];
  ASSERT_EQ(pipe(presented), 0);
  const pid_t child = fork();
  if (child == 0) {
    auto console = OpenConsole();
    if (!console) _exit(100);
    LocalScreen screen;
    for (int frame = 0; frame < kFrames; ++frame) {
      DrawFrame(screen, frame);
      console->Present(screen);
    }
    if (write(presented[1], "p", 1) != 1) _exit(101);
    _exit(0);
  }
  close(presented[1]);
  pollfd done{presented[0], POLLIN, 0};
  const bool returned = poll(&done, 1, kPatienceMilliseconds) == 1;
  close(presented[0]);
  if (!returned) kill(child, SIGKILL);
  // The child's screens are let go of unread; the terminal is drained so
  // that the child can end.
  for (pollfd readable{master_, POLLIN, 0}; poll(&readable, 1, 100) == 1;) {
    char chunk[65536];
    if (read(master_, chunk, sizeof chunk) <= 0) break;
  }
  WaitForChild(child);
  ASSERT_TRUE(returned) << "the console waited for a terminal nobody reads";

  auto console = OpenConsole();
  ASSERT_NE(console, nullptr);
  LocalScreen last;
  for (int frame = 0; frame < kFrames; ++frame) {
    DrawFrame(last, frame);
    console->Present(last);
  }
  EXPECT_NE(console->WakeDeadline(), kNoWakeDeadline) << "the console asks to be called again";
  test::TerminalScreenReader terminal;
  for (int turn = 0; turn < 10'000 && console->WakeDeadline() != kNoWakeDeadline; ++turn) {
    pollfd readable{master_, POLLIN, 0};
    if (poll(&readable, 1, 10) == 1) {
      char chunk[65536];
      const ssize_t n = read(master_, chunk, sizeof chunk);
      if (n > 0) terminal.Write(std::string(chunk, static_cast<size_t>(n)));
    }
    console->Present(last);
  }
  terminal.Write(ReadScreenBytes());
  EXPECT_EQ(terminal.Difference(last), "");
}

// The door's last words after the end, on a terminal nobody reads (a
// stalled remote session): offered for a short while, then dropped, so that
// the door still ends; a terminal that reads gets them whole.
TEST_F(TerminalConsoleTest, LastWordsOnATerminalNobodyReadsNeverHoldTheEnd) {
  const std::string words(1 << 20, 'w');  // far more than a terminal's buffer holds
  int written[2];
  ASSERT_EQ(pipe(written), 0);
  const pid_t child = fork();
  if (child == 0) {
    auto console = OpenConsole();
    if (!console) _exit(100);
    console->Restore();
    console->WriteAfterRestore(words);
    if (write(written[1], "w", 1) != 1) _exit(101);
    _exit(0);
  }
  close(written[1]);
  pollfd done{written[0], POLLIN, 0};
  const bool returned = poll(&done, 1, kPatienceMilliseconds) == 1;
  close(written[0]);
  if (!returned) kill(child, SIGKILL);
  for (pollfd readable{master_, POLLIN, 0}; poll(&readable, 1, 100) == 1;) {
    char chunk[65536];
    if (read(master_, chunk, sizeof chunk) <= 0) break;
  }
  WaitForChild(child);
  ASSERT_TRUE(returned) << "the last words waited for a terminal nobody reads";

  auto console = OpenConsole();
  ASSERT_NE(console, nullptr);
  console->Restore();
  ReadScreenBytes();
  console->WriteAfterRestore("Runtime error 5");
  EXPECT_EQ(ReadScreenBytes(), "Runtime error 5");
  EXPECT_EQ(fcntl(slave_, F_GETFL) & O_NONBLOCK, 0) << "the terminal is blocking again, as it was found";
}

TEST_F(TerminalConsoleTest, FatalSignalLeavesTheModesAsTheyWere) {
  for (int fatal : {SIGSEGV, SIGABRT, SIGFPE}) {
    const int status = RunChild(slave_, [fatal](TerminalConsole&) { raise(fatal); });
    ASSERT_TRUE(WIFSIGNALED(status)) << fatal << " status " << status;
    EXPECT_EQ(WTERMSIG(status), fatal);
    EXPECT_TRUE(SameModes(SlaveModes(), before_)) << fatal;
    test::TerminalScreenReader terminal;
    terminal.Write(ReadScreenBytes());
    EXPECT_FALSE(terminal.AlternateScreen());
  }
}

// Whether a process sleeps in the kernel (in the test: in its event wait).
bool Sleeping(pid_t process) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(process));
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) return false;
  char line[512] = {};
  const bool read = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  const char* fields = read ? std::strrchr(line, ')') : nullptr;
  return fields != nullptr && fields[1] == ' ' && fields[2] == 'S';
}

TEST_F(TerminalConsoleTest, TerminationSignalEndsTheWaitAndTheDoorEndsItself) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    InstallClock(nullptr);
    InstallTerminationHandlers();
    auto console = TerminalConsole::Open(dup(slave_));
    if (console == nullptr) _exit(100);
    if (write(ready[1], "r", 1) != 1) _exit(102);
    // A wait far longer than the test's patience: only the signal ends it early.
    Clock& clock = TheClock();
    const int64_t deadline = clock.MonotonicNanoseconds() + int64_t{120} * 1'000'000'000;
    const int descriptors[] = {console->InputDescriptor()};
    clock.WaitUntil(deadline, descriptors);
    const bool woken_early = clock.MonotonicNanoseconds() < deadline;
    if (!TerminationRequested()) _exit(103);
    console.reset();  // the orderly end puts the terminal back
    _exit(woken_early ? 0 : 104);
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  // Signalled once it is in its wait, so that the signal has a wait to end.
  for (int tries = 0; tries < kPatienceMilliseconds && !Sleeping(child); ++tries) usleep(1000);
  kill(child, SIGTERM);
  const int status = WaitForChild(child);
  close(ready[0]);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(SameModes(SlaveModes(), before_));
}

TEST_F(TerminalConsoleTest, SecondTerminationSignalEndsAStuckDoorAtOnce) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    InstallTerminationHandlers();
    auto console = TerminalConsole::Open(dup(slave_));
    if (console == nullptr) _exit(100);
    // Signals are only taken inside sigsuspend, so none slips past the check.
    sigset_t blocked, waiting;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGHUP);
    sigaddset(&blocked, SIGTERM);
    sigprocmask(SIG_BLOCK, &blocked, &waiting);
    sigdelset(&waiting, SIGHUP);
    sigdelset(&waiting, SIGTERM);
    if (write(ready[1], "r", 1) != 1) _exit(102);
    // A door that never acts on the flag: it only tells that it was raised.
    while (!TerminationRequested()) sigsuspend(&waiting);
    if (write(ready[1], "t", 1) != 1) _exit(102);
    for (;;) sigsuspend(&waiting);
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  kill(child, SIGHUP);
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_EQ(byte, 't');
  kill(child, SIGTERM);
  const int status = WaitForChild(child);
  close(ready[0]);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(SameModes(SlaveModes(), before_));
}

// The first row the terminal shows, as text (the notice is ASCII).
std::string FirstRow(const test::TerminalScreenReader& terminal) {
  std::string row;
  for (int column = 1; column <= kScreenColumns; ++column) row += static_cast<char>(terminal.At(column, 1).glyph);
  return row.substr(0, row.find_last_not_of(' ') + 1);
}

TEST_F(TerminalConsoleTest, ATerminalTooSmallShowsOneLineUntilItIsLargeEnough) {
  InstallTerminationHandlers();
  struct Size {
    unsigned short columns, rows;
    const char* notice;  // nullptr: the screen is drawn
  };
  const Size sizes[] = {
      {70, 20, "Quelm needs 80 x 25; this terminal is 70 x 20"},
      {80, 25, nullptr},
      {79, 25, "Quelm needs 80 x 25; this terminal is 79 x 25"},
      {80, 24, "Quelm needs 80 x 25; this terminal is 80 x 24"},
      {132, 50, nullptr},
  };
  const auto resize = [this](const Size& size) {
    const winsize window{size.rows, size.columns, 0, 0};
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &window), 0);
  };
  resize(sizes[0]);
  auto console = OpenConsole();
  ASSERT_NE(console, nullptr);
  LocalScreen screen = SampleScreen();
  bool first = true;
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.columns) + " x " + std::to_string(size.rows));
    if (!first) {
      resize(size);
      raise(SIGWINCH);
    }
    first = false;
    console->Present(screen);
    // The door runs on: the screen changes while the notice shows.
    screen.At(1, 25) = Cell{static_cast<uint8_t>('a' + size.rows % 26), 0x4F};
    console->Present(screen);
    test::TerminalScreenReader terminal;
    terminal.Write(ReadScreenBytes());
    if (size.notice != nullptr) {
      EXPECT_EQ(FirstRow(terminal), size.notice);
      EXPECT_EQ(terminal.At(1, 2).glyph, U' ') << "one line, nothing else";
      EXPECT_FALSE(terminal.CursorVisible());
    } else {
      EXPECT_EQ(terminal.Difference(screen), "");
    }
  }
}

// Reads the terminal's output until `text` has come; false when it does not.
bool AwaitOutput(int master, std::string_view text) {
  std::string bytes;
  while (bytes.find(text) == std::string::npos) {
    pollfd readable{master, POLLIN, 0};
    if (poll(&readable, 1, kPatienceMilliseconds) <= 0) return false;
    char chunk[4096];
    const ssize_t n = read(master, chunk, sizeof chunk);
    if (n <= 0) return false;
    bytes.append(chunk, static_cast<size_t>(n));
  }
  return true;
}

TEST_F(TerminalConsoleTest, AStopFromOutsideGivesTheTerminalBackAndContinuingTakesItAgain) {
  // A shell with job control stands in for the sysop's: the session leader
  // with the pty as its terminal, the door a job of its own in the
  // terminal's foreground (a stop is only carried out for such a job). The
  // shell obeys one-letter commands: w waits for the door's next stop (s) or
  // continue (c) and reports it, b takes the terminal's foreground as a
  // shell does when its job stops, f gives it back to the door (both
  // answered with k once done).
  int ready[2], command[2], report[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(command), 0);
  ASSERT_EQ(pipe(report), 0);
  const pid_t shell = fork();
  if (shell == 0) {
    setsid();
    if (ioctl(slave_, TIOCSCTTY, 0) != 0) _exit(100);
    signal(SIGTTOU, SIG_IGN);
    const pid_t door = fork();
    if (door == 0) {
      setpgid(0, 0);
      tcsetpgrp(slave_, getpgrp());
      signal(SIGTTOU, SIG_DFL);
      InstallClock(nullptr);
      InstallTerminationHandlers();
      auto console = TerminalConsole::Open(dup(slave_));
      if (console == nullptr) _exit(100);
      const pid_t self = getpid();
      if (write(ready[1], &self, sizeof self) != sizeof self) _exit(102);
      const LocalScreen screen = SampleScreen();
      // The door's event wait: the signal wake-ups and the console's deadline.
      for (;;) {
        console->Present(screen);
        // r: presented with the terminal taken (raw), p: without it.
        termios modes{};
        tcgetattr(slave_, &modes);
        if (write(ready[1], (modes.c_lflag & ICANON) == 0 ? "r" : "p", 1) != 1) _exit(102);
        const int64_t deadline = console->WakeDeadline();
        const int64_t now = TheClock().MonotonicNanoseconds();
        const int timeout =
            deadline == kNoWakeDeadline ? -1 : static_cast<int>(std::max<int64_t>(0, deadline - now) / 1'000'000);
        pollfd wake{SignalWakeDescriptor(), POLLIN, 0};
        poll(&wake, 1, timeout);
        TakeSignalWakes();
      }
    }
    setpgid(door, door);
    close(ready[1]);
    close(command[1]);
    for (char order = 0; read(command[0], &order, 1) == 1;) {
      int status = 0;
      if (order == 'w' && waitpid(door, &status, WUNTRACED | WCONTINUED) == door) {
        const char* what = WIFSTOPPED(status) ? "s" : WIFCONTINUED(status) ? "c" : "e";
        if (write(report[1], what, 1) != 1) break;
      }
      if (order == 'b' || order == 'f') {
        tcsetpgrp(slave_, order == 'b' ? getpgrp() : door);
        if (write(report[1], "k", 1) != 1) break;
      }
    }
    _exit(0);
  }
  close(ready[1]);
  close(command[0]);
  close(report[1]);
  const auto order = [&](char letter) {
    char answer = '?';
    if (write(command[1], &letter, 1) != 1 || read(report[0], &answer, 1) != 1) return '?';
    return answer;
  };
  const auto door_reports = [&] { return order('w'); };
  // Reads the door's reports until it has presented the screen with the
  // terminal taken: its drawing is on the terminal then.
  const auto await_taken = [&] {
    char byte = 0;
    do {
      if (read(ready[0], &byte, 1) != 1) return false;
    } while (byte != 'r');
    return true;
  };
  // Forgets the reports of a door that is stopped now.
  const auto forget_reports = [&] {
    pollfd readable{ready[0], POLLIN, 0};
    char byte = 0;
    while (poll(&readable, 1, 0) > 0 && read(ready[0], &byte, 1) == 1) {
    }
  };
  pid_t door = 0;
  ASSERT_EQ(read(ready[0], &door, sizeof door), static_cast<ssize_t>(sizeof door));
  // Whatever fails below, neither the door nor its shell outlives the test.
  struct Ending {
    pid_t door, shell;
    int command;
    int ready, report;
    ~Ending() {
      kill(door, SIGKILL);
      kill(shell, SIGKILL);
      waitpid(shell, nullptr, 0);
      for (int descriptor : {command, ready, report}) close(descriptor);
    }
  } ending{door, shell, command[1], ready[0], report[0]};
  ASSERT_TRUE(await_taken());
  test::TerminalScreenReader terminal;
  terminal.Write(ReadScreenBytes());
  ASSERT_TRUE(terminal.AlternateScreen());

  // Stopped and continued while it keeps the terminal's foreground.
  kill(door, SIGTSTP);
  ASSERT_EQ(door_reports(), 's');
  forget_reports();
  EXPECT_TRUE(SameModes(SlaveModes(), before_)) << "the terminal is put back before the door stops";
  terminal.Write(ReadScreenBytes());
  EXPECT_FALSE(terminal.AlternateScreen());
  EXPECT_TRUE(terminal.CursorVisible());
  // Usable meanwhile: what the sysop types is echoed, line by line.
  Type("ls\n");
  EXPECT_TRUE(AwaitOutput(master_, "ls\r\n"));
  tcflush(slave_, TCIFLUSH);
  kill(door, SIGCONT);
  ASSERT_EQ(door_reports(), 'c');
  ASSERT_TRUE(await_taken());
  terminal.Write(ReadScreenBytes());
  EXPECT_TRUE(terminal.AlternateScreen());
  EXPECT_EQ(terminal.Difference(SampleScreen()), "") << "the whole screen drawn again";

  // Stopped, the shell takes the terminal, and the door is continued in the
  // background: it leaves the terminal alone until it is the foreground job.
  kill(door, SIGTSTP);
  ASSERT_EQ(door_reports(), 's');
  forget_reports();
  ASSERT_EQ(order('b'), 'k');
  kill(door, SIGCONT);
  ASSERT_EQ(door_reports(), 'c');
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'p') << "the door runs on without the terminal";
  EXPECT_TRUE(SameModes(SlaveModes(), before_));
  terminal.Write(ReadScreenBytes());
  EXPECT_FALSE(terminal.AlternateScreen());
  ASSERT_EQ(order('f'), 'k');
  ASSERT_TRUE(await_taken());
  terminal.Write(ReadScreenBytes());
  EXPECT_TRUE(terminal.AlternateScreen());
  EXPECT_EQ(terminal.Difference(SampleScreen()), "");
}

struct EnvironmentCase {
  const char* door_console;  // nullptr: unset
  const char* line_variable;
  std::string line_value;
  bool stdio_on_terminal;  // descriptors 0 and 1 are the controlling terminal
  bool expect_console;
};

// In a child that has the pty as its controlling terminal, which of the
// cases open a console; one character per case.
std::string ConsolesOpened(const std::string& terminal_path, const std::vector<EnvironmentCase>& cases) {
  int results[2];
  if (pipe(results) != 0) return "pipe";
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    const int terminal = open(terminal_path.c_str(), O_RDWR);
    if (terminal < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) _exit(100);
    const int null_device = open("/dev/null", O_RDWR);
    for (const EnvironmentCase& c : cases) {
      unsetenv("FOSSIL_COM1");
      unsetenv("FOSSIL_COM2");
      if (c.door_console != nullptr) {
        setenv("DOOR_CONSOLE", c.door_console, 1);
      } else {
        unsetenv("DOOR_CONSOLE");
      }
      if (c.line_variable != nullptr) setenv(c.line_variable, c.line_value.c_str(), 1);
      dup2(c.stdio_on_terminal ? terminal : null_device, 0);
      dup2(c.stdio_on_terminal ? terminal : null_device, 1);
      const bool opened = OpenConsoleFromEnvironment() != nullptr;
      if (write(results[1], opened ? "1" : "0", 1) != 1) _exit(101);
    }
    _exit(0);
  }
  close(results[1]);
  std::string opened;
  char chunk[64];
  for (ssize_t n; (n = read(results[0], chunk, sizeof chunk)) > 0;) opened.append(chunk, static_cast<size_t>(n));
  close(results[0]);
  WaitForChild(child);
  return opened;
}

TEST_F(TerminalConsoleTest, EnvironmentChoosesTheConsole) {
  const std::string terminal_path = ttyname(slave_);
  int other_master = -1, other_slave = -1;
  ASSERT_EQ(openpty(&other_master, &other_slave, nullptr, nullptr, nullptr), 0);
  const std::string other_path = ttyname(other_slave);
  const std::vector<EnvironmentCase> cases{
      {nullptr, nullptr, "", false, true},
      {"none", nullptr, "", false, false},
      {"auto", "FOSSIL_COM1", "stdio", true, false},          // the caller is on this terminal
      {"auto", "FOSSIL_COM1", "stdio,telnet", false, true},   // the caller is elsewhere
      {"auto", "FOSSIL_COM2", terminal_path + ",telnet", false, false},
      {"auto", "FOSSIL_COM1", "/dev/null", false, true},
      {"auto", "FOSSIL_COM1", "fd:0", true, false},
      {"", "FOSSIL_COM1", "listen:127.0.0.1:2323", true, true},
      {other_path.c_str(), "FOSSIL_COM1", "stdio", true, true},  // a terminal named outright
      {"/nonexistent/tty", nullptr, "", false, false},
      {"/dev/null", nullptr, "", false, false},  // no terminal
  };
  std::string expected;
  for (const EnvironmentCase& c : cases) expected += c.expect_console ? '1' : '0';
  EXPECT_EQ(ConsolesOpened(terminal_path, cases), expected);
  close(other_master);
  close(other_slave);
}

struct LineFormCase {
  const char* door_console;  // nullptr: unset
  std::string line_value;    // FOSSIL_COM1
  bool stdio_on_terminal;    // descriptors 0 and 1 are the controlling terminal
  bool line_is_terminal;     // the value names the controlling terminal
};

// In a child that has the pty as its controlling terminal, the automatic
// decision for each case: whether a console opens, and whether the line is
// taken for the controlling terminal (the deferred console's question).
std::string AutoDecisions(const std::string& terminal_path, const std::vector<LineFormCase>& cases) {
  int results[2];
  if (pipe(results) != 0) return "pipe";
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    const int terminal = open(terminal_path.c_str(), O_RDWR);
    if (terminal < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) _exit(100);
    const int null_device = open("/dev/null", O_RDWR);
    for (const LineFormCase& c : cases) {
      if (c.door_console != nullptr) {
        setenv("DOOR_CONSOLE", c.door_console, 1);
      } else {
        unsetenv("DOOR_CONSOLE");
      }
      setenv("FOSSIL_COM1", c.line_value.c_str(), 1);
      dup2(c.stdio_on_terminal ? terminal : null_device, 0);
      dup2(c.stdio_on_terminal ? terminal : null_device, 1);
      const char decision[2] = {OpenConsoleFromEnvironment() != nullptr ? '1' : '0',
                                LineIsControllingTerminal(c.line_value) ? 't' : '-'};
      if (write(results[1], decision, 2) != 2) _exit(101);
    }
    _exit(0);
  }
  close(results[1]);
  std::string decisions;
  char chunk[256];
  for (ssize_t n; (n = read(results[0], chunk, sizeof chunk)) > 0;) decisions.append(chunk, static_cast<size_t>(n));
  close(results[0]);
  WaitForChild(child);
  return decisions;
}

// Every form of a line that is the controlling terminal, with and without
// its options in either order, keeps the sysop's screen off it; the same
// forms naming another terminal leave the console on.
TEST_F(TerminalConsoleTest, EveryFormOfTheCallersLineOnTheControllingTerminalKeepsTheConsoleOff) {
  const std::string terminal_path = ttyname(slave_);
  int other_master = -1, other_slave = -1;
  ASSERT_EQ(openpty(&other_master, &other_slave, nullptr, nullptr, nullptr), 0);
  const std::string other_path = ttyname(other_slave);
  const std::vector<std::string> options{"", ",telnet", ",utf8", ",telnet,utf8", ",utf8,telnet"};
  std::vector<LineFormCase> cases;
  for (const char* door_console : {static_cast<const char*>(nullptr), "auto"}) {
    for (const std::string& option : options) {
      for (const std::string& line : {std::string("stdio"), std::string("fd:0"), std::string("fd:1"), terminal_path}) {
        cases.push_back({door_console, line + option, true, true});
      }
      // The standard streams elsewhere, and another terminal named.
      cases.push_back({door_console, "stdio" + option, false, false});
      cases.push_back({door_console, "fd:0" + option, false, false});
      cases.push_back({door_console, other_path + option, true, false});
    }
  }
  std::string expected;
  for (const LineFormCase& c : cases) expected += c.line_is_terminal ? "0t" : "1-";
  const std::string decisions = AutoDecisions(terminal_path, cases);
  ASSERT_EQ(decisions.size(), expected.size()) << decisions;
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(decisions.substr(2 * i, 2), expected.substr(2 * i, 2))
        << "FOSSIL_COM1=" << cases[i].line_value
        << " DOOR_CONSOLE=" << (cases[i].door_console != nullptr ? cases[i].door_console : "(unset)")
        << (cases[i].stdio_on_terminal ? ", standard streams on the terminal" : ", standard streams elsewhere");
  }
  close(other_master);
  close(other_slave);
}

TEST(TerminationTest, SignalsThatEndTheDoorOnlyRaiseTheFlag) {
  InstallTerminationHandlers();
  EXPECT_FALSE(TerminationRequested());
  raise(SIGPIPE);  // ignored: a closed socket does not end the door
  EXPECT_FALSE(TerminationRequested());
  raise(SIGINT);
  EXPECT_TRUE(TerminationRequested());
  ResetTermination();
  EXPECT_FALSE(TerminationRequested());
}

// A signal that arrives after the door looked at the flags and before its
// wait begins still ends that wait at once, however far off its deadline.
TEST(TerminationTest, ASignalJustBeforeTheWaitEndsItAtOnce) {
  struct Case {
    const char* name;
    std::function<void()> arrive;
    std::function<bool()> seen;
  };
  const Case cases[] = {
      {"window size", [] { raise(SIGWINCH); }, [] { return TakeWindowResized(); }},
      {"continue", [] { raise(SIGCONT); }, [] { return TakeContinued(); }},
      {"termination", [] { raise(SIGTERM); }, [] { return TerminationRequested(); }},
      {"another handler's wake-up", [] { WakeEventWait(); }, [] { return true; }},
  };
  InstallClock(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallTerminationHandlers();
    Clock& clock = TheClock();
    const int64_t deadline = clock.MonotonicNanoseconds() + int64_t{120} * 1'000'000'000;
    c.arrive();
    clock.WaitUntil(deadline, {});
    EXPECT_LT(clock.MonotonicNanoseconds(), deadline);
    EXPECT_TRUE(c.seen());
    ResetTermination();
  }
  // Nothing is left over to cut the next wait short.
  InstallTerminationHandlers();
  Clock& clock = TheClock();
  const int64_t deadline = clock.MonotonicNanoseconds() + 20'000'000;
  clock.WaitUntil(deadline, {});
  EXPECT_GE(clock.MonotonicNanoseconds(), deadline);
  ResetTermination();
}

}  // namespace
}  // namespace quelm::platform
