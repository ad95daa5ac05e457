// How the door is ended from outside, and what it does on a fatal fault.
//
// SIGTERM, SIGHUP, SIGINT and SIGQUIT only raise a flag: the door polls it
// and ends itself in an orderly way (drop files written back, log written).
// The handlers are installed without SA_RESTART, so such a signal also cuts
// the event wait short. A second one while the first is still unanswered
// puts the terminal back and ends the process at once with the signal's
// default action, for a door that no longer polls.
//
// SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT put the terminal back and then
// end the process with the signal's default action (so a core dump or the
// parent's wait status still tells what happened). SIGPIPE is ignored: a
// caller's socket closing must not kill the door. SIGWINCH (the window's
// size changed) and SIGCONT (the door was stopped and goes on) raise flags
// for the console. SIGTSTP from outside puts the terminal back before the
// door stops (raw mode makes the sysop's Ctrl-Z a key, not this signal).
//
// Every handled signal also wakes the event wait, without a race: the
// handler writes a byte into a pipe that every real wait watches, so a
// signal that arrives after its flag was looked at and before the wait
// begins still ends that wait at once.
#pragma once

namespace quelm::platform {

// Installs the handlers above. Safe to call more than once.
void InstallTerminationHandlers();

// True once SIGTERM, SIGHUP, SIGINT or SIGQUIT has arrived.
bool TerminationRequested();
// True when the first of them was SIGHUP: a terminal that hung up, which may
// be the caller's line.
bool TerminationIsHangUp();

// The function that puts the terminal back when a signal ends the process;
// it must be async-signal-safe. nullptr for none.
void SetTerminalRestorer(void (*restore)());

// True once after the terminal window changed its size; reading it clears it.
bool TakeWindowResized();

// True once after the process was continued from a stop (SIGCONT); reading
// it clears it.
bool TakeContinued();

// Makes the current event wait end, or the next one end at once. Async-
// signal-safe: a handler installed elsewhere calls it after raising its own
// flag, so the door looks at the flag without waiting for anything else.
void WakeEventWait();

// The descriptor that becomes readable when a signal asked for a wake-up
// (-1 before the handlers are installed); the event wait watches it.
int SignalWakeDescriptor();
// Empties it after a wait. Flags are read after this, so none is missed.
void TakeSignalWakes();

// Forgets signals seen so far and puts the default actions back, so that a
// test starts clean.
void ResetTermination();

}  // namespace quelm::platform
