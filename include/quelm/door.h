// Quelm's door framework: turns a text-mode program into a door that a BBS
// starts for a caller. This header brings the whole public API:
//
//   quelm/door.h         RunDoor, Halt, RunError (this file)
//   quelm/screen.h       Write, WriteCallerText, colours, the cursor
//   quelm/input.h        GetKey and the key codes, ReadLine, DoorDelay
//   quelm/caller.h       the caller's record (read-only), AdjustTime
//   quelm/services.h     ShowTextFile, RunExternal, LogLine, child processes
//   quelm/hooks.h        the replaceable slots (sysop keys, time, idle, files)
//   quelm/shared_file.h  a small file shared by all nodes, under its lock
//   quelm/off_screen.h   drawing with the door's output where no caller is
//   quelm/version.h      QUELM_VERSION_MAJOR, _MINOR, _PATCH, _STRING
//
// The headers need C++20 and nothing but the standard library; they name
// none of the framework's inner headers.
//
// What stays stable: within one major version (QUELM_VERSION_MAJOR), every
// name declared in these headers keeps its meaning, and a door written
// against an earlier minor version builds and behaves the same; a minor
// version may add names, a patch version adds none. The words the
// framework writes where BBSes and sysops' tools look for them (the node's
// activity text, the BBS log's lines, the preset log's name) stay as they
// are. Nothing outside include/quelm/ is part of the promise: the
// framework's inner headers and its library's symbols may change with any
// version, and the library is linked statically, so a door carries the
// version it was built with.
#pragma once

#if __cplusplus < 202002L
#error "Quelm's headers need C++20 (-std=c++20)"
#endif

#include <functional>
#include <string>

#include "quelm/caller.h"
#include "quelm/hooks.h"
#include "quelm/input.h"
#include "quelm/off_screen.h"
#include "quelm/screen.h"
#include "quelm/services.h"
#include "quelm/shared_file.h"
#include "quelm/version.h"

namespace quelm::door {

struct DoorOptions {
  // Runs after the framework's start-up and before the door's session
  // starts (before the drop files are read and the caller's line opened):
  // for what must be in place when the sysop's screen first shows, such as
  // a hidden cursor. The session's start gives the time and idle slots
  // (hooks.h) their defaults after it: a door sets its own in the body.
  std::function<void()> before_session;
};

// Runs the door and gives the program's exit code; main() returns it:
//
//   int main() { return quelm::door::RunDoor([] { quelm::door::WriteLine("Hello"); }); }
//
// It installs the sysop's console and the termination handlers, runs the
// framework's start-up, starts the session for the caller the drop files
// name (the BBS's drop files in the current folder, or DOOR32.SYS), fills
// the replaceable slots with their defaults and runs body. The door ends
// when body returns (exit code 0), at a Halt or a run-time error, or when
// the session ends it (the caller's time is up, the carrier is lost, the
// sysop's keys); at every end the exit procedure runs once: the caller's
// record goes back to the BBS, the line is closed, and the sysop is told
// why the door ended.
int RunDoor(const std::function<void()>& body, const DoorOptions& options = {});

// Ends the door with an exit code, from any depth. Halt and RunError unwind
// to RunDoor, closing what is open on the way: a door's catch (...) must
// rethrow.
[[noreturn]] void Halt(int exit_code = 0);
// Ends the door with a run-time error: its number is the exit code, and the
// BBS's log and the sysop's screen show it with the place it was raised
// and the detail (what failed and why: "SCORES.DAT: Permission denied").
// The place is the call's own: leave file and line to the compiler (both
// compilers the framework is built with fill them at the caller; the
// standard's source_location is missing from some C++20 libraries).
[[noreturn]] void RunError(int error_number, std::string detail = {}, const char* file = __builtin_FILE(),
                           int line = __builtin_LINE());

}  // namespace quelm::door
