// What the sysop is told once the door has ended: the reasons it ended with
// before its session was under way, a run-time error, a log it could not
// write. The local screen that showed them is gone by then (never opened,
// or erased with the terminal's alternate screen), so they are written
// again on standard error, unless that is the caller's line, and on the
// sysop's console terminal, after the terminal has been given back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace quelm::platform {

// Keeps a line (code page 437, as the local screen shows it) for the end.
// A line already kept is not kept twice.
void KeepForSysop(std::string_view line);
// A line of the door's start-up (a log entry): kept only while the session
// is not under way, and dropped when it gets there, since the door then
// went on.
void KeepStartUpLineForSysop(std::string_view line);
// The session is under way (the caller's first screen follows).
void SessionUnderWay();

// What door start-up learnt of the caller from the drop files: a remote
// caller, and the setting that names its line (FOSSIL_COM<n>, or what a drop
// file names), nothing when its port has none.
void NoteCaller(bool remote, std::optional<std::string> line);

// Standard error is the caller's line when it is the terminal or socket a
// FOSSIL_COM<n> (or the noted line) names, or when it is the controlling
// terminal, on standard input and output too, and the drop files showed a
// remote caller without a line of its own: then that terminal is the
// caller's. Otherwise it is the sysop's (a terminal, a file, a pipe, a
// journal).
bool StandardErrorIsCallersLine();

// Writes the kept lines, in UTF-8, on standard error unless it is the
// caller's line, and on the console's terminal (after its Restore) unless
// that is standard error's terminal too. Once; nothing when none is kept.
void WriteSysopReport(Console& console);

// The lines kept so far, for tests; and the start state.
std::vector<std::string> SysopReportLines();
void ResetSysopReport();

}  // namespace quelm::platform
