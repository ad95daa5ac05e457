// Child programs: the door's load-and-execute. A program is started by its
// path, resolved like every other DOS path (drive letters, any letter case,
// never a search of PATH), with its parameter text split into arguments as
// a DOS C run time splits a command tail. The sysop's terminal is handed to
// it in its normal mode and taken back afterwards, and the door sleeps
// until the program ends.
//
// What the child's standard streams are:
// - by default the sysop's terminal (or /dev/null when the door is
//   headless), never the caller's line, also when the caller came on the
//   door's own standard streams; no descriptor of the caller's line is
//   inherited;
// - with the caller's line kept, the caller stays where the BBS put it: a
//   caller on the door's standard streams is on the child's, and any other
//   line's descriptor is inherited at its number (fd:N stays N), with the
//   child's standard streams as above.
// The child gets a process group of its own, in front on its terminal, so
// Ctrl-C and Ctrl-\ typed there reach it and never the door.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelm::platform {

struct ChildRun {
  std::string program;     // DOS path of the program file
  std::string parameters;  // the command tail
  // The caller's line stays with the child; these are its descriptors
  // (input and output, possibly the same), left open for it.
  bool keep_line = false;
  std::vector<int> line_descriptors;
};

struct ChildOutcome {
  bool started = false;
  // Why the program did not start, in a few words ("file not found"),
  // when it did not.
  std::string failure;
  // The program's exit code, when it ended by itself.
  std::optional<int> exit_code;
  // A signal asking the door to end arrived while the program ran; the
  // program was ended.
  bool ended_for_termination = false;
};

class ChildPrograms {
 public:
  virtual ~ChildPrograms() = default;
  // Runs the program to its end. A termination signal to the door ends the
  // program (its whole process group) before this returns.
  virtual ChildOutcome Run(const ChildRun& run) = 0;
};

// The service of the process: the real one unless a test installed another.
ChildPrograms& TheChildPrograms();
// Installs a service (nullptr puts the real one back). The caller keeps it alive.
void InstallChildPrograms(ChildPrograms* programs);

// The arguments of a command tail as a DOS C run time splits it: spaces and
// tabs separate, a double quote starts or ends a group in which they do
// not, and the quotes themselves are dropped ("" gives an empty argument).
// Backslashes are ordinary characters, as they are in DOS paths.
std::vector<std::string> SplitCommandTail(std::string_view tail);

// The command interpreter: COMSPEC, or /bin/sh when it is not set or empty.
std::string CommandInterpreter();

}  // namespace quelm::platform
