// Sysops edit QUELM.DAT by hand, with any editor: whatever it holds must
// load as at most twelve lines of at most 78 characters, the same from the
// file (which is read only as far as the wall goes) as from memory, and a
// saved wall must load back as it was saved.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/wall_file.h"
#include "door/core/door_state.h"
#include "platform/dos_files.h"
#include "platform/runtime.h"

#include "fuzz_folder.h"

namespace {

using namespace quelm;

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckSound(const WallLinesState& wall) {
  Check(wall.count >= 0 && wall.count <= kWallSize);
  for (int slot = 0; slot < wall.count; ++slot) {
    Check(wall.text[slot].size() <= kWallLineLength);
    Check(wall.text[slot].find_first_of(std::string_view("\r\n\x1a", 3)) == std::string::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ResetDoorState();
  Door().HomeDir = platform::DosPath(fuzz::Folder()) + "\\";
  fuzz::Put("QUELM.DAT", bytes);

  ResetWallLines();
  try {
    LoadWall();
  } catch (const platform::ProgramEnd&) {
    std::abort();  // a file that is there and readable always loads
  }
  const WallLinesState from_file = WallLines();
  CheckSound(from_file);
  ResetWallLines();
  ParseWall(bytes);
  Check(WallLines().count == from_file.count && WallLines().text == from_file.text &&
        WallLines().colour == from_file.colour);

  // The first save puts every line into the door's own form (a line without
  // a colour gets one, an overlong one is cut); from then on a save and a
  // load change nothing.
  ResetWallLines();
  ParseWall(FormatWall());
  const std::string saved = FormatWall();
  ResetWallLines();
  ParseWall(saved);
  CheckSound(WallLines());
  Check(FormatWall() == saved);
  return 0;
}
