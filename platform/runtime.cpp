#include "platform/runtime.h"

#include <cstdio>
#include <exception>
#include <utility>

namespace quelm::platform {

namespace {

struct EndState {
  std::function<void()> exit_procedure;
  int exit_code = 0;
  std::optional<ErrorAddress> error_address;
  std::string detail;
  bool ending = false;
};
EndState end_state;

}  // namespace

void Halt(int exit_code) { throw ProgramEnd{exit_code, std::nullopt, {}}; }

void RunError(int error_number, ErrorAddress address, std::string detail) {
  throw ProgramEnd{error_number, address, std::move(detail)};
}

ErrorAddress SourceAddress(const char* file, int line) {
  // FNV-1a of the file name as the segment, the line as the offset.
  uint32_t hash = 2166136261u;
  for (const char* p = file; *p != '\0'; ++p) {
    hash = (hash ^ static_cast<uint8_t>(*p)) * 16777619u;
  }
  return ErrorAddress{static_cast<uint16_t>(hash ^ (hash >> 16)), static_cast<uint16_t>(line)};
}

void SetExitProcedure(std::function<void()> procedure) { end_state.exit_procedure = std::move(procedure); }

bool ProgramEnding() { return end_state.ending; }

int ExitCode() { return end_state.exit_code; }

std::optional<ErrorAddress> ErrorAddressOfEnd() { return end_state.error_address; }

std::string_view ErrorDetailOfEnd() { return end_state.detail; }

int RunProgram(const std::function<void()>& body, const std::function<void(const char*)>& reporter) {
  end_state.exit_code = 0;
  end_state.error_address.reset();
  end_state.detail.clear();
  try {
    body();
  } catch (const ProgramEnd& end) {
    end_state.exit_code = end.exit_code;
    end_state.error_address = end.error_address;
    end_state.detail = end.detail;
  }
  if (end_state.exit_procedure) {
    end_state.ending = true;
    try {
      end_state.exit_procedure();
    } catch (const ProgramEnd& end) {
      // The exit procedure may end the program early (a failed write-back,
      // or a run-time error of its own); its end is the process's, except
      // that a plain Halt there never turns a run-time error in progress
      // into a success for the BBS.
      if (end.error_address || !end_state.error_address) {
        end_state.exit_code = end.exit_code;
        end_state.error_address = end.error_address;
        end_state.detail = end.detail;
      }
    }
    end_state.ending = false;
  }
  if (end_state.error_address) {
    char report[80];
    std::snprintf(report, sizeof report, "Runtime error %d at %04X:%04X.", end_state.exit_code,
                  end_state.error_address->segment, end_state.error_address->offset);
    if (reporter) {
      reporter(report);
    } else {
      std::fprintf(stderr, "%s\n", report);
      if (!end_state.detail.empty()) std::fprintf(stderr, "%s\n", end_state.detail.c_str());
    }
  }
  return end_state.exit_code;
}

}  // namespace quelm::platform
