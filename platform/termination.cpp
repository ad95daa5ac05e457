#include "platform/termination.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <array>
#include <atomic>

namespace quelm::platform {

namespace {

constexpr std::array kTerminationSignals{SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr std::array kFatalSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Everything a handler touches: lock-free atomics only, so that reading and
// writing them from a handler is safe.
struct TerminationState {
  std::atomic<int> termination_signals{0};
  // The first termination signal's number, 0 before one came.
  std::atomic<int> first_signal{0};
  std::atomic<bool> window_resized{false};
  std::atomic<bool> continued{false};
  std::atomic<void (*)()> restorer{nullptr};
  // The wake pipe: non-blocking both ends, closed in child programs. Made
  // once and kept for the life of the process.
  std::atomic<int> wake_read{-1};
  std::atomic<int> wake_write{-1};
};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<void (*)()>::is_always_lock_free);

TerminationState state;

void MakeWakePipe() {
  if (state.wake_read.load() >= 0) return;
  int ends[2];
  if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return;
  state.wake_write.store(ends[1]);
  state.wake_read.store(ends[0]);
}

void RestoreTerminal() {
  if (void (*restore)() = state.restorer.load(); restore != nullptr) restore();
}

// Ends the process with the signal's default action, from inside its
// handler: the signal is blocked while its handler runs, so it is unblocked
// after the default action is back in place.
[[noreturn]] void EndWithDefaultAction(int signal_number) {
  signal(signal_number, SIG_DFL);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  raise(signal_number);
  // Only reached for a default action that does not end the process.
  _exit(128 + signal_number);
}

void OnTerminationSignal(int signal_number) {
  int none = 0;
  state.first_signal.compare_exchange_strong(none, signal_number);
  if (state.termination_signals.fetch_add(1) == 0) {
    WakeEventWait();
    return;
  }
  RestoreTerminal();
  EndWithDefaultAction(signal_number);
}

void OnFatalSignal(int signal_number) {
  RestoreTerminal();
  EndWithDefaultAction(signal_number);
}

void OnWindowChange(int) {
  state.window_resized.store(true);
  WakeEventWait();
}

void OnContinue(int) {
  state.continued.store(true);
  WakeEventWait();
}

void OnStop(int);

void InstallStopHandler() {
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGTSTP, &action, nullptr);
}

// A stop from outside: the terminal is put back, then the process stops as
// SIGTSTP's default action would stop it, and when it goes on the handler is
// put back in place. A process group that no terminal's job control looks
// after is not stopped by the default action: the door then goes on at once,
// and the continue flag tells the console to take the terminal again.
void OnStop(int signal_number) {
  const int saved_errno = errno;
  RestoreTerminal();
  signal(signal_number, SIG_DFL);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  raise(signal_number);
  // Continued (or never stopped): blocked again until the handler returns.
  sigprocmask(SIG_BLOCK, &just_this, nullptr);
  InstallStopHandler();
  state.continued.store(true);
  WakeEventWait();
  errno = saved_errno;
}

// The actions found before the first install, put back by ResetTermination
// (a sanitizer's own fault handlers, for one).
// The four beyond those lists are SIGWINCH, SIGCONT, SIGTSTP and SIGPIPE.
constexpr size_t kHandledSignalCount = kTerminationSignals.size() + kFatalSignals.size() + 4;
struct PreviousActions {
  bool saved = false;
  std::array<int, kHandledSignalCount> signals{};
  std::array<struct sigaction, kHandledSignalCount> actions{};
  size_t count = 0;
};
PreviousActions previous;

void Install(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a termination signal has to end a blocking wait.
  action.sa_flags = 0;
  struct sigaction old {};
  sigaction(signal_number, &action, &old);
  if (!previous.saved && previous.count < previous.signals.size()) {
    previous.signals[previous.count] = signal_number;
    previous.actions[previous.count] = old;
    ++previous.count;
  }
}

}  // namespace

void InstallTerminationHandlers() {
  MakeWakePipe();
  for (int signal_number : kTerminationSignals) Install(signal_number, OnTerminationSignal);
  for (int signal_number : kFatalSignals) Install(signal_number, OnFatalSignal);
  Install(SIGWINCH, OnWindowChange);
  Install(SIGCONT, OnContinue);
  Install(SIGTSTP, OnStop);
  Install(SIGPIPE, SIG_IGN);
  previous.saved = true;
}

bool TerminationRequested() { return state.termination_signals.load() > 0; }

bool TerminationIsHangUp() { return state.first_signal.load() == SIGHUP; }

void SetTerminalRestorer(void (*restore)()) { state.restorer.store(restore); }

bool TakeWindowResized() { return state.window_resized.exchange(false); }

bool TakeContinued() { return state.continued.exchange(false); }

void WakeEventWait() {
  const int wake = state.wake_write.load();
  if (wake < 0) return;
  const int saved_errno = errno;
  // A full pipe already holds a wake-up; one byte is as good as many.
  const char byte = 1;
  (void)!write(wake, &byte, 1);
  errno = saved_errno;
}

int SignalWakeDescriptor() { return state.wake_read.load(); }

void TakeSignalWakes() {
  const int wake = state.wake_read.load();
  if (wake < 0) return;
  char bytes[64];
  while (read(wake, bytes, sizeof bytes) > 0) {
  }
}

void ResetTermination() {
  for (size_t i = 0; i < previous.count; ++i) {
    sigaction(previous.signals[i], &previous.actions[i], nullptr);
  }
  previous = PreviousActions{};
  state.termination_signals.store(0);
  state.first_signal.store(0);
  state.window_resized.store(false);
  state.continued.store(false);
  TakeSignalWakes();
}

}  // namespace quelm::platform
