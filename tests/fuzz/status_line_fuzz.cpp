// The status line shows outside bytes: any EXITINFO.BBS the BBS left, any
// CONFIG.RA and MODEM.RA texts, any PAGESTAT.RA. Every page must draw
// without a crash, on the two status rows alone, and the paging state must
// come out as a byte. The input is the EXITINFO.BBS record, then the first
// line of PAGESTAT.RA; the configuration texts are taken from the record's
// bytes, so they vary too.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "door/core/door_state.h"
#include "door/core/exit_info.h"
#include "door/core/ra_config.h"
#include "door/supervision/paging_state.h"
#include "door/supervision/status_line.h"
#include "platform/dos_files.h"
#include "platform/local_screen.h"
#include "platform/runtime.h"

#include "fuzz_folder.h"

namespace {

using namespace quelm;
using fuzz::Folder;
using fuzz::Put;

void Check(bool condition) {
  if (!condition) std::abort();
}

// The cells of the rows above the status line, copied in one piece.
std::vector<platform::Cell> DoorRows() {
  const platform::LocalScreen::Cells& cells = platform::Screen().cells();
  return {cells.begin(), cells.begin() + 23 * platform::kScreenColumns};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t record_size = std::min(size, ExitInfoRecord::kSize);
  ExitInfo() = ExitInfoRecord{};
  std::copy_n(data, record_size, ExitInfo().bytes().begin());
  Put("PageStat.RA", input.substr(record_size));
  Door().SystemDir = platform::DosPath(Folder()) + "\\";
  Door().NodeNumber = size > 0 ? data[0] : 1;
  ConfigImage().Clear();
  // Texts of the record stand in for the paging hours and the error-free text.
  for (int weekday = 0; weekday < 7; ++weekday) {
    ConfigImage().SetPagingStart(weekday, ExitInfo().LastCallTime());
    ConfigImage().SetPagingEnd(weekday, ExitInfo().EventTime());
  }
  ModemImage().SetErrorFreeText(ExitInfo().EmsiSoftware());

  platform::Screen().Reset();
  const std::vector<platform::Cell> above = DoorRows();
  const uint8_t page_from_drop_file = ExitInfo().StatusPage();
  ShowStatusPage(static_cast<uint8_t>(page_from_drop_file + kForcedPageOffset));
  for (uint8_t page = 1; page <= 20; ++page) {
    ShowStatusPage(page);
    const uint8_t shown = ExitInfo().StatusPage();
    Check(shown == page_from_drop_file || (shown >= 1 && shown <= 10));
    ShowStatusTimeLeft();
    ShowStatusClock();
    Check(StatusPageRows(page).top.size() <= platform::kScreenColumns);
    Check(StatusPageRows(page).bottom.size() <= platform::kScreenColumns);
  }
  RedrawStatusPage();
  Check(DoorRows() == above);  // the status line stays on its two rows
  Check(CallerAge() <= 99);
  ReadPagingState();
  PagingAllowed();
  return 0;
}
