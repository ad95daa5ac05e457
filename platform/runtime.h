// The run time's program end: Halt with an exit code, or a run-time error
// with its number and address, from any depth. Both unwind to RunProgram,
// which runs the exit procedure exactly once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quelm::platform {

// The place of a run-time error, shown as two four-digit hexadecimal numbers.
struct ErrorAddress {
  uint16_t segment = 0;
  uint16_t offset = 0;
  bool operator==(const ErrorAddress&) const = default;
};

// The one exception that ends the program. Nothing but RunProgram catches it;
// a catch (...) anywhere else rethrows it.
struct ProgramEnd {
  int exit_code = 0;
  std::optional<ErrorAddress> error_address;
  // What a run-time error was about and the system's reason
  // ("/srv/bbs/QUELM.LCK: Permission denied"); empty when nothing is named.
  std::string detail;
};

[[noreturn]] void Halt(int exit_code);
// The detail names the object of the failure (a file, a device) and the
// system's reason; the log and the run time's report give it as a line of
// its own below their own line, which stays as it always was.
[[noreturn]] void RunError(int error_number, ErrorAddress address, std::string detail = {});

// An address that identifies the source line it is written on.
ErrorAddress SourceAddress(const char* file, int line);
#define QUELM_HERE ::quelm::platform::SourceAddress(__FILE__, __LINE__)

// The exit procedure runs once at the end of every program run.
void SetExitProcedure(std::function<void()> procedure);

// What the exit procedure sees of the end in progress.
// True while the exit procedure runs: a Halt there would end it halfway.
bool ProgramEnding();
int ExitCode();
std::optional<ErrorAddress> ErrorAddressOfEnd();
std::string_view ErrorDetailOfEnd();

// Runs the program body, then the exit procedure once, whatever ended it,
// and returns the exit code. A Halt inside the exit procedure ends it there
// with that code. A run-time error's one-line report goes to the local
// console through the given reporter (the sysop's screen, never the line);
// its detail is ErrorDetailOfEnd().
int RunProgram(const std::function<void()>& body,
               const std::function<void(const char* report)>& reporter = nullptr);

}  // namespace quelm::platform
