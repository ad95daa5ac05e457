// Any DOOR32.SYS must be read without a crash: either it fills the caller's
// record within its fields, or the door ends with exit code 0 after its
// message (a damaged file, or a comm handle that is no line). The reader runs on the bytes in memory and as the file
// itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "door/core/door_state.h"
#include "door/core/exit_info.h"
#include "door/session/door32.h"
#include "platform/dos_files.h"
#include "platform/runtime.h"

#include "fuzz_folder.h"

namespace {

using namespace quelm;

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(data, data + size);
  const Door32Parse parse = ParseDoor32(bytes);
  if (parse.info) {
    Check(parse.info->node >= 1);
    Check(!parse.info->real_name.empty() || !parse.info->alias.empty());
  } else {
    Check(static_cast<size_t>(parse.bad_line) < kDoor32Lines);
    Check(!Door32ErrorText(parse).empty());
  }

  ResetDoorState();
  ExitInfo() = ExitInfoRecord{};
  Door().WorkDir = platform::DosPath(fuzz::Folder()) + "\\";
  fuzz::Put("DOOR32.SYS", bytes);
  try {
    ReadDoor32();
    Check(parse.info.has_value());
    const ExitInfoRecord& record = ExitInfo();
    Check(record.TimeLeft() >= 1 && record.TimeLeft() <= kMostTimeLeft);
    Check(!record.CallerName().empty() && record.CallerName().size() <= 35);
    Check((record.BaudRate() == 0) == (Door().ComPort == 0));
  } catch (const platform::ProgramEnd& end) {
    // A file that parses still ends the door when its handle is no line
    // (FOSSIL_COM1 is not set here).
    Check(end.exit_code == 0 && (!parse.info || Door32HandleRefusal(*parse.info)));
  }
  return 0;
}
