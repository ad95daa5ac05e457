#include "platform/child_programs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/termination.h"

extern char** environ;

namespace quelm::platform {

namespace {

// After a termination signal the program's group is asked to end (hang-up,
// then terminate) and given this long before it is killed: a shell or a
// door can close its files, but nothing holds the door's end up for long.
constexpr int kEndGraceMilliseconds = 2000;

// The few words a failure is logged with, as DOS would name it.
std::string FailureText(int error) {
  switch (error) {
    case ENOENT:
      return "file not found";
    case ENOTDIR:
      return "path not found";
    case EACCES:
    case EPERM:
      return "access denied";
    case ENOEXEC:
      return "not a program file";
    case ENOMEM:
    case E2BIG:
      return "not enough memory";
    default:
      return std::strerror(error);
  }
}

// The terminal's normal mode for a program that reads lines: canonical
// input with echo and editing, signals from Ctrl-C, Ctrl-\ and Ctrl-Z,
// CR read as a line end, LF written as CR LF.
void NormalTerminalMode(int descriptor) {
  termios mode{};
  if (tcgetattr(descriptor, &mode) != 0) return;
  mode.c_iflag |= ICRNL | BRKINT;
  mode.c_iflag &= ~static_cast<tcflag_t>(INLCR | IGNCR);
  mode.c_oflag |= OPOST | ONLCR;
  mode.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN;
  tcsetattr(descriptor, TCSANOW, &mode);
}

// Moves the terminal's foreground to a process group, as a shell with job
// control does. SIGTTOU is held off meanwhile: the door may not be in the
// foreground itself when it asks.
void SetForeground(int terminal, pid_t group) {
  sigset_t hold, previous;
  sigemptyset(&hold);
  sigaddset(&hold, SIGTTOU);
  sigprocmask(SIG_BLOCK, &hold, &previous);
  tcsetpgrp(terminal, group);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// What the child's standard streams come from, decided before the fork.
struct ChildStreams {
  int input = -1;
  int output = -1;
  int error = -1;
  // The terminal the child reads from is the door's controlling terminal:
  // the child gets a group of its own in front on it. Otherwise it gets a
  // session of its own, with that terminal (if any) as its controlling one.
  bool door_terminal = false;
  int terminal = -1;
};

// Runs in the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void StartChild(const ChildStreams& streams, const std::vector<int>& kept, const char* path,
                             char* const* argv, int report) {
  if (streams.door_terminal) {
    setpgid(0, 0);
    // Every signal is still blocked, SIGTTOU included.
    tcsetpgrp(streams.terminal, getpid());
  } else {
    setsid();
    if (streams.terminal >= 0) ioctl(streams.terminal, TIOCSCTTY, 0);
  }
  // First above the standard streams, so that placing one cannot close
  // another's source.
  const int sources[3] = {fcntl(streams.input, F_DUPFD_CLOEXEC, 3), fcntl(streams.output, F_DUPFD_CLOEXEC, 3),
                          fcntl(streams.error, F_DUPFD_CLOEXEC, 3)};
  for (int stream = 0; stream < 3; ++stream) {
    // Without a source the stream is closed rather than left as the door's.
    if (sources[stream] >= 0) {
      dup2(sources[stream], stream);
    } else {
      close(stream);
    }
  }
  // Nothing of the door's reaches the program but what it is given.
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  for (const int descriptor : kept) {
    if (descriptor > 2) fcntl(descriptor, F_SETFD, 0);
  }
  // The door ignores SIGPIPE and catches the ending signals; the program
  // starts with the default actions and nothing blocked.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (signal_number != SIGKILL && signal_number != SIGSTOP) sigaction(signal_number, &default_action, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(path, argv, environ);
  const int error = errno;
  ssize_t ignored = write(report, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

// Does nothing: with its default action SIGCHLD is ignored and would not
// end the sleep below.
void OnChildChange(int) {}

// Asks the child's group to end and collects the child; kills the group
// when it does not end in time.
int EndChildGroup(pid_t pid) {
  kill(-pid, SIGHUP);
  kill(-pid, SIGTERM);
  kill(-pid, SIGCONT);
  // Often enough that a program ending at once is not waited for long.
  constexpr int kCheckMilliseconds = 50;
  int status = 0;
  for (int waited = 0; waited < kEndGraceMilliseconds; waited += kCheckMilliseconds) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    usleep(kCheckMilliseconds * 1000);
  }
  kill(-pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Sleeps until the child ends, or a termination signal arrives (the child's
// group is then ended); true in that case when it ended by itself. The
// signals are held off between the checks and let through only inside
// sigsuspend, so none slips in between a check and the sleep.
bool WaitForChild(pid_t pid, int* status) {
  struct sigaction wake {}, previous_action {};
  wake.sa_handler = OnChildChange;
  sigemptyset(&wake.sa_mask);
  sigaction(SIGCHLD, &wake, &previous_action);
  sigset_t hold, previous;
  sigemptyset(&hold);
  for (const int signal_number : {SIGCHLD, SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaddset(&hold, signal_number);
  sigprocmask(SIG_BLOCK, &hold, &previous);
  bool ended = false;
  for (;;) {
    const pid_t done = waitpid(pid, status, WNOHANG | WUNTRACED);
    if (done == pid && WIFSTOPPED(*status)) {
      // Stopped by Ctrl-Z or a signal: nothing here would ever bring it
      // back to the front, and the door would wait for it for good.
      kill(-pid, SIGCONT);
      continue;
    }
    if (done == pid || (done < 0 && errno != EINTR)) {
      ended = true;  // ended, or not our child any more: nothing to wait for
      break;
    }
    if (TerminationRequested()) break;
    sigsuspend(&previous);
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  sigaction(SIGCHLD, &previous_action, nullptr);
  if (!ended) *status = EndChildGroup(pid);
  return ended;
}

class PosixChildPrograms final : public ChildPrograms {
 public:
  ChildOutcome Run(const ChildRun& run) override;
};

// Clears the non-blocking mode the caller's line runs in, for a child that
// expects blocking reads, and puts it back afterwards.
class BlockingWhileRunning {
 public:
  explicit BlockingWhileRunning(const std::vector<int>& descriptors) {
    for (const int descriptor : descriptors) {
      const int flags = fcntl(descriptor, F_GETFL);
      if (flags < 0 || (flags & O_NONBLOCK) == 0) continue;
      if (std::find(saved_.begin(), saved_.end(), std::pair{descriptor, flags}) != saved_.end()) continue;
      saved_.emplace_back(descriptor, flags);
      fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    }
  }
  ~BlockingWhileRunning() {
    for (const auto& [descriptor, flags] : saved_) fcntl(descriptor, F_SETFL, flags);
  }
  BlockingWhileRunning(const BlockingWhileRunning&) = delete;
  BlockingWhileRunning& operator=(const BlockingWhileRunning&) = delete;

 private:
  std::vector<std::pair<int, int>> saved_;
};

ChildOutcome PosixChildPrograms::Run(const ChildRun& run) {
  ChildOutcome outcome;
  if (run.program.empty()) {
    outcome.failure = "no program named";
    return outcome;
  }
  const std::optional<std::string> path = HostPath(run.program);
  if (!path) {
    outcome.failure = "path not found";
    return outcome;
  }
  if (access(path->c_str(), X_OK) != 0) {
    outcome.failure = FailureText(errno);
    return outcome;
  }
  std::vector<std::string> arguments = SplitCommandTail(run.parameters);
  arguments.insert(arguments.begin(), *path);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  Console& console = TheConsole();
  const int terminal = console.ChildTerminal();
  const bool caller_on_streams =
      run.keep_line && std::any_of(run.line_descriptors.begin(), run.line_descriptors.end(),
                                   [](int descriptor) { return descriptor == 0 || descriptor == 1; });
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  ChildStreams streams;
  if (caller_on_streams) {
    streams.input = 0;
    streams.output = 1;
    streams.error = 2;
  } else {
    const int sysop = terminal >= 0 ? terminal : null;
    streams.input = streams.output = streams.error = sysop;
  }
  streams.terminal = isatty(streams.input) ? streams.input : -1;
  streams.door_terminal = streams.terminal >= 0 && tcgetsid(streams.terminal) == getsid(0);
  std::vector<int> kept = run.keep_line ? run.line_descriptors : std::vector<int>{};

  int report[2] = {-1, -1};
  if (pipe2(report, O_CLOEXEC) != 0) {
    if (null >= 0) close(null);
    outcome.failure = FailureText(errno);
    return outcome;
  }
  console.Suspend();
  if (terminal >= 0) NormalTerminalMode(terminal);
  BlockingWhileRunning blocking(kept);

  // Everything held off across the fork, so that the child never runs one
  // of the door's handlers.
  sigset_t all, previous;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = fork();
  if (pid == 0) StartChild(streams, kept, path->c_str(), argv.data(), report[1]);
  const int fork_error = errno;
  if (pid > 0 && streams.door_terminal) {
    // Also here, so the child is in front whichever side runs first.
    setpgid(pid, pid);
    SetForeground(streams.terminal, pid);
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  close(report[1]);
  if (null >= 0) close(null);

  if (pid < 0) {
    outcome.failure = FailureText(fork_error);
  } else {
    int exec_error = 0;
    ssize_t got = 0;
    do {
      got = read(report[0], &exec_error, sizeof exec_error);
    } while (got < 0 && errno == EINTR);
    int status = 0;
    if (got == static_cast<ssize_t>(sizeof exec_error)) {
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      outcome.failure = FailureText(exec_error);
    } else {
      outcome.started = true;
      const bool ended = WaitForChild(pid, &status);
      outcome.ended_for_termination = !ended;
      if (ended && WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
    }
    if (streams.door_terminal) SetForeground(streams.terminal, getpgrp());
  }
  close(report[0]);
  console.Resume();
  return outcome;
}

PosixChildPrograms real_programs;
ChildPrograms* installed_programs = &real_programs;

}  // namespace

ChildPrograms& TheChildPrograms() { return *installed_programs; }

void InstallChildPrograms(ChildPrograms* programs) {
  installed_programs = programs != nullptr ? programs : &real_programs;
}

std::vector<std::string> SplitCommandTail(std::string_view tail) {
  std::vector<std::string> arguments;
  std::string current;
  bool in_argument = false;
  bool quoted = false;
  for (const char character : tail) {
    if (character == '"') {
      quoted = !quoted;
      in_argument = true;
    } else if (!quoted && (character == ' ' || character == '\t')) {
      if (in_argument) arguments.push_back(std::move(current));
      current.clear();
      in_argument = false;
    } else {
      current.push_back(character);
      in_argument = true;
    }
  }
  if (in_argument) arguments.push_back(std::move(current));
  return arguments;
}

std::string CommandInterpreter() {
  const std::optional<std::string> comspec = GetEnvironment("COMSPEC");
  return comspec && !comspec->empty() ? *comspec : std::string("/bin/sh");
}

}  // namespace quelm::platform
