// Any text drop file must be read without a crash. Each input is read as
// every text format of the drop-file table (DOOR32.SYS, DOOR.SYS, CHAIN.TXT,
// DORINFO1.DEF alone), from the bytes in memory and as the file itself:
// either it fills the caller's record within its fields and the clock's
// range, or the door ends with exit code 0 after its message (a damaged
// file, or a line it names that is no line).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "door/core/door_state.h"
#include "door/core/exit_info.h"
#include "door/session/drop_file_formats.h"
#include "door/session/drop_files.h"
#include "platform/dos_files.h"
#include "platform/runtime.h"

#include "fuzz_folder.h"

namespace {

using namespace quelm;

void Check(bool condition) {
  if (!condition) std::abort();
}

void FuzzRow(const DropFileFormatRow& row, const std::string& bytes) {
  const DropFileParse parse = row.parse(bytes);
  if (parse.caller) {
    Check(!parse.caller->real_name.empty() || !parse.caller->alias.empty());
    const CallerFill fill = FillFromDropFile(*parse.caller);
    Check(fill.node >= 1);
    Check(fill.record.TimeLeft() >= 1 && fill.record.TimeLeft() <= kMostTimeLeft);
  } else {
    Check(parse.bad_line < row.lines.size());
    Check(!DropFileErrorText(row, parse).empty());
  }

  ResetDoorState();
  ExitInfo() = ExitInfoRecord{};
  Door().WorkDir = platform::DosPath(fuzz::Folder()) + "\\";
  const std::string name(row.name);
  fuzz::Put(name.c_str(), bytes);
  try {
    ReadTextDropFile(row.format, Door().WorkDir + name);
    Check(parse.caller.has_value());
    const ExitInfoRecord& record = ExitInfo();
    Check(record.TimeLeft() >= 1 && record.TimeLeft() <= kMostTimeLeft);
    Check(!record.CallerName().empty() && record.CallerName().size() <= 35);
    Check((record.BaudRate() == 0) == (Door().ComPort == 0));
    Check(!SessionHasExitInfoFile());
  } catch (const platform::ProgramEnd& end) {
    // A file that parses still ends the door when the line it names is no
    // line (FOSSIL_COM1 is not set here).
    Check(end.exit_code == 0 && (!parse.caller || CallerLineRefusal(row, *parse.caller)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(data, data + size);
  for (const DropFileFormatRow& row : DropFileFormats()) {
    if (row.parse) FuzzRow(row, bytes);
  }
  return 0;
}
