#include "platform/termination.h"

#include <signal.h>
#include <unistd.h>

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
  std::atomic<bool> window_resized{false};
  std::atomic<void (*)()> restorer{nullptr};
};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<void (*)()>::is_always_lock_free);

TerminationState state;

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
  if (state.termination_signals.fetch_add(1) == 0) return;
  RestoreTerminal();
  EndWithDefaultAction(signal_number);
}

void OnFatalSignal(int signal_number) {
  RestoreTerminal();
  EndWithDefaultAction(signal_number);
}

void OnWindowChange(int) {
  state.window_resized.store(true);
}

// The actions found before the first install, put back by ResetTermination
// (a sanitizer's own fault handlers, for one).
// The two beyond those lists are SIGWINCH and SIGPIPE.
constexpr size_t kHandledSignalCount = kTerminationSignals.size() + kFatalSignals.size() + 2;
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
  for (int signal_number : kTerminationSignals) Install(signal_number, OnTerminationSignal);
  for (int signal_number : kFatalSignals) Install(signal_number, OnFatalSignal);
  Install(SIGWINCH, OnWindowChange);
  Install(SIGPIPE, SIG_IGN);
  previous.saved = true;
}

bool TerminationRequested() { return state.termination_signals.load() > 0; }

void SetTerminalRestorer(void (*restore)()) { state.restorer.store(restore); }

bool TakeWindowResized() { return state.window_resized.exchange(false); }

void ResetTermination() {
  for (size_t i = 0; i < previous.count; ++i) {
    sigaction(previous.signals[i], &previous.actions[i], nullptr);
  }
  previous = PreviousActions{};
  state.termination_signals.store(0);
  state.window_resized.store(false);
}

}  // namespace quelm::platform
