// The door's traces outside its screens: entries in the BBS log, among the
// BBS's own, and on a multi-line system the node's activity file, which
// tells the BBS what the caller on this node is doing. Neither ever fails
// the door: a trace that cannot be written is simply missing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quelm {

// The activity file holds one line of at most this many characters.
constexpr size_t kActivityTextLength = 70;

// Appends one entry to the log file CONFIG.RA names ("*N" in its path is the
// node number): "> ", with log style 0 the date as 21-Dec and a space, the
// time HH:MM:SS, a space, with log style 0 the node tag "RA01 " (otherwise
// a second space), the text, CR LF. The whole line goes out in one write
// under a lock that keeps other nodes' entries out of it.
// Before the session is under way the entry is also kept for the sysop's
// terminal (the reason a door ends then); a log that cannot be written is
// named there with the system's reason.
void WriteLogLine(std::string_view text);
// A failure in the log: the system's own line, word for word (BBSes and
// sysops look for it), then the detail that names what failed and why
// ("FOSSIL_COM1 is not set (DORINFO1.DEF names COM1)"), when there is one.
void LogFailure(std::string_view line, std::string_view detail);
// A message that ends the door while the caller's line is not in use (at
// start-up, and when the write-back cannot open EXITINFO.BBS), with its
// detail: shown on the local screen (never sent to the caller), one line
// each, logged (the log CONFIG.RA names once it is read, else the one
// beside the door), and kept for the sysop's terminal after the end, since
// the local screen is gone by then or was never drawn.
void ShowFatalMessage(std::string_view message, std::string_view detail = {});
// How the units below the output device (the log, the configuration, the
// language) write a line on the standard output: through the output
// device's WriteLine once door start-up has wired the layers
// (CoreHooks().WriteMessageLine, core_hooks.h); until then straight to the
// local screen, as WriteLine itself writes while the devices are unbound.
void WriteMessageLine(std::string_view text);

// Replaces the node's activity file with the text (cut to 70 characters);
// nothing on a single-line system.
void WriteActivity(std::string_view text);
// Removes the node's activity file, whatever kind of system this is.
void DeleteActivity();

// The log file's path as entries are written to it: upper case, the first
// "*N" replaced by the node number.
std::string LogFilePath();
// "UserDoes." and the node number, in the node message directory or, when
// none is configured, in the system directory.
std::string ActivityFilePath();

}  // namespace quelm
