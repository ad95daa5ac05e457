// The BBS's files are outside bytes: any EXITINFO.BBS, DORINFO1.DEF,
// USERON.BBS, CONFIG.RA, MODEM.RA or LIMITS.RA must be read without a crash,
// within its fields, and end the door only in the ways the door chooses.
// The first byte picks the reader; the rest is the file.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "door/core/door_state.h"
#include "door/core/exit_info.h"
#include "door/core/ra_config.h"
#include "door/session/drop_files.h"
#include "platform/dos_files.h"
#include "platform/runtime.h"

#include "fuzz_folder.h"

namespace {

using namespace quelm;
using fuzz::Folder;
using fuzz::Put;

// Runs a reader; an end it chooses (exit code 0) or a run-time error with
// its place is fine, anything else is not.
template <class Reader>
void Run(Reader reader) {
  try {
    reader();
  } catch (const platform::ProgramEnd& end) {
    if (end.exit_code != 0 && !end.error_address) std::abort();
  }
}

void Check(bool condition) {
  if (!condition) std::abort();
}

void ResetAll() {
  // What the door wrote for one input (a log, USERON.BBS, a drop file of
  // another kind) is not there for the next: each starts from an empty
  // folder, as a fresh run would.
  fuzz::EmptyFolder();
  ResetDoorState();
  ResetDropFiles();
  ResetRaConfig();
  ExitInfo() = ExitInfoRecord{};
  DoorState& door = Door();
  door.WorkDir = platform::DosPath(Folder()) + "\\";
  door.SystemDir = door.WorkDir;
  door.ExitInfoPath = door.WorkDir + "EXITINFO.BBS";
}

void FuzzExitInfoRecord(std::string_view file) {
  LoadExitInfo(file);
  const ExitInfoRecord& record = ExitInfo();
  Check(record.TimeLeft() >= 1);
  Check(record.CallerName().size() <= 35 && record.CallerComment().size() <= 80);
  Check(record.WrittenAt().size() <= 5 && record.EmsiSoftware().size() <= 40);
}

void FuzzDropFiles(std::string_view file) {
  Put("EXITINFO.BBS", file);
  Put("DORINFO1.DEF", file);
  Put("USERON.BBS", file);
  Run([] {
    ReadExitInfo();
    ReadDorInfo();
    Check(Door().ComPort <= 9);
    WriteUserOn();
    WriteExitInfo();
  });
}

// CONFIG.RA names the log, and the door writes to it wherever that is: a
// fuzzed name put files into the root directory, or anywhere a root run
// may write. The log field names this folder's own log; every other byte
// of the file stays as it came.
std::string WithOwnLog(std::string_view file) {
  ConfigRaImage image;
  const size_t size = std::min(file.size(), image.bytes().size());
  std::copy_n(file.begin(), size, image.bytes().begin());
  image.SetLogFile(platform::DosPath(Folder()) + "\\FUZZ.LOG");
  std::string confined(file);
  std::copy_n(image.bytes().begin(), size, confined.begin());
  return confined;
}

void FuzzConfiguration(std::string_view file) {
  Put("CONFIG.RA", WithOwnLog(file));
  Put("MODEM.RA", file);
  Put("LIMITS.RA", file);
  Run(DetectRemoteAccess);
  Run([] { ApplyLimits(100); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  ResetAll();
  const std::string bytes(data + 1, data + size);
  switch (data[0] % 6) {
    case 0:
      FuzzExitInfoRecord(bytes);
      break;
    case 1:
      Check(DorInfoComPort(bytes) <= 9);
      break;
    case 2:
      Check(FindOnlineRecord(bytes, "Demo Caller") < static_cast<int32_t>(bytes.size() / OnlineRecord::kSize));
      break;
    case 3:
      Check(ChooseLimits(bytes, 100).Level() <= 100);
      break;
    case 4:
      FuzzDropFiles(bytes);
      break;
    default:
      FuzzConfiguration(bytes);
      break;
  }
  return 0;
}
