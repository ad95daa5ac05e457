// What a door does besides its screen: show a text file, run another
// program, write the BBS's log. Needs C++20.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quelm::door {

// What ShowTextFile reports; any other value is the stop key that ended it.
namespace text_file_result {
inline constexpr uint8_t kShown = 0;
inline constexpr uint8_t kNotFound = 1;
inline constexpr uint8_t kStoppedAtPrompt = 2;
}  // namespace text_file_result

// Shows a text file to the caller, every code in it taking effect. A bare
// name (no dot, slash or backslash) gets the extension that suits the
// caller's terminal (.RIP, .YRV, .AVT, .ANS, .ASC), looked for in the
// language's text folder, the door's folder, the current folder and the
// BBS's text folder. With paging it stops at every full page with the
// continue prompt; any key of stop_keys breaks the display off.
uint8_t ShowTextFile(std::string_view name, std::string_view stop_keys = {}, bool paging = true);

// Runs another program in the middle of the session. Its star options are
// replaced first (*N the node, *C through the command interpreter, *H to
// keep the caller's line open for it, and the others the sysop's macros
// know); around the run the caller's record goes back to the BBS and the
// session clock stops, and afterwards the record is read again.
void RunExternal(std::string_view command);

// Appends a line to the BBS's log, dated and tagged with the node as the
// BBS's own lines are. Never fails the door: a line that cannot be written
// is missing.
void LogLine(std::string_view text);

// Work for a child process of the door, and the words for its failures.
struct ChildWork {
  // What the child does: empty when done, else what failed and why.
  std::function<std::string()> work;
  // A child that cannot be started: "NAME: the system's reason".
  std::string name;
  // A Halt or run-time error inside work that names nothing.
  std::string if_ended;
  // Any other failure of the child (a crash, an exception).
  std::string if_failed;
};
// Runs the work in a child process of the door and waits for it, so that
// what it does (drawing off screen, a slow file) leaves the door's screen
// and session as they were. The child lets go of the sysop's screen; what
// it draws belongs in DrawOffScreen (off_screen.h), which sends nothing to
// the caller. Empty when the work was done; else what failed: what the
// work gave, or the detail of a Halt or run-time error that ended it.
std::string RunInChildProcess(const ChildWork& child);

}  // namespace quelm::door
