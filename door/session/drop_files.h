// The drop files the BBS leaves for the door: EXITINFO.BBS, the caller's
// record (read at start-up and after external programs, written back at the
// end and before them), DORINFO1.DEF for the COM port, and USERON.BBS, the
// callers on-line, for the node number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "door/core/exit_info.h"
#include "door/core/record.h"
#include "platform/dos_files.h"

namespace quelm {

// One record of USERON.BBS: a caller on-line, one record per node.
class OnlineRecord : public ByteImage<214> {
 public:
  static constexpr record::TextField kOnlineName{"OnlineName", 0, 35};
  static constexpr record::TextField kOnlineHandle{"OnlineHandle", 36, 35};
  static constexpr record::U8Field kOnlineNode{"OnlineNode", 72};
  static constexpr record::TextField kOnlineLocation{"OnlineLocation", 75, 25};
  static constexpr record::U8Field kOnlineStatus{"OnlineStatus", 101};
  static constexpr record::TextField kOnlineStatusText{"OnlineStatusText", 103, 10};
  static constexpr record::Field kFields[] = {kOnlineName,     kOnlineHandle, kOnlineNode,
                                              kOnlineLocation, kOnlineStatus, kOnlineStatusText};
  // OnlineStatus value: the caller is doing what OnlineStatusText says.
  static constexpr uint8_t kStatusText = 255;

  std::string OnlineName() const { return Get(kOnlineName); }
  void SetOnlineName(std::string_view value) { Set(kOnlineName, value); }
  std::string OnlineHandle() const { return Get(kOnlineHandle); }
  void SetOnlineHandle(std::string_view value) { Set(kOnlineHandle, value); }
  uint8_t OnlineNode() const { return Get(kOnlineNode); }
  void SetOnlineNode(uint8_t value) { Set(kOnlineNode, value); }
  std::string OnlineLocation() const { return Get(kOnlineLocation); }
  void SetOnlineLocation(std::string_view value) { Set(kOnlineLocation, value); }
  uint8_t OnlineStatus() const { return Get(kOnlineStatus); }
  void SetOnlineStatus(uint8_t value) { Set(kOnlineStatus, value); }
  std::string OnlineStatusText() const { return Get(kOnlineStatusText); }
  void SetOnlineStatusText(std::string_view value) { Set(kOnlineStatusText, value); }
};
static_assert(record::LayoutIsSound<OnlineRecord>());

// The caller's USERON.BBS record as ReadUserOn found it (its position is
// DoorState's UserOnIndex, -1 while the caller has none).
OnlineRecord& UserOnRecord();

// False when the session started from DOOR32.SYS: the BBS then reads no
// record back, and ReadExitInfo and WriteExitInfo leave ExitInfo as it is.
bool SessionHasExitInfoFile();
// Reads ExitInfoPath into ExitInfo. A file that does not open ends the
// program with exit code 0 after its message.
void ReadExitInfo();
// Reads the COM port from DORINFO1.DEF, then the node from USERON.BBS.
void ReadDorInfo();
// Finds the caller in USERON.BBS: NodeNumber, UserOnIndex, UserOnRecord.
void ReadUserOn();
// Writes ExitInfo back over the start of ExitInfoPath, with WrittenAt set.
// Ends the program (exit code 0) when the record was never read or the file
// does not open.
void WriteExitInfo();
// The write-back at the door's end; carrier_gone tells whether a remote
// caller's line had lost its carrier before it was closed. The BBS ends
// such a call itself and deletes EXITINFO.BBS as it exits, often before the
// door gets here: with the carrier gone and the file gone nobody reads a
// record, so nothing is written and no file made. Otherwise WriteExitInfo.
void WriteExitInfoAtEnd(bool carrier_gone);
// At start-up: EXITINFO.BBS with DORINFO1.DEF and USERON.BBS, or DOOR32.SYS
// where the door would find no EXITINFO.BBS (or, when without_config, no
// configuration that says where it is) and a DOOR32.SYS is there.
void ReadDropFiles(bool without_config);
// True when this looks like a RemoteAccess set-up that lost its
// configuration (RA unset or wrong) rather than a host that writes only
// DOOR32.SYS: the DOOR32 variable names no drop file, and an EXITINFO.BBS
// newer than the DOOR32.SYS found is in the current folder or the folder RA
// names (an older one is a leftover, and DOOR32.SYS is the host's).
bool RemoteAccessWithoutItsConfiguration();
// Ends the door for such a set-up: "No BBS system detected" and a line with
// the folder RA gives and every folder where CONFIG.RA was looked for.
[[noreturn]] void EndForMissingConfiguration();
// Rewrites the caller's USERON.BBS record with the caller's names and
// location; writes nothing when the caller has no record there.
void WriteUserOn();

// The parsers, over bytes in memory (the file readers use them; so do the
// fuzz targets).
// Loads file bytes into ExitInfo as the reader does: up to 2363 bytes, the
// rest kept, TimeLeft at least 1.
void LoadExitInfo(std::string_view file_bytes);
// The COM port of a DORINFO1.DEF: the digit in the fourth character of the
// fourth line, 0 when that line is shorter or has no digit there.
uint8_t DorInfoComPort(std::string_view file_bytes);
// The position of the last record of a USERON.BBS whose OnlineName is the
// caller's name exactly, or -1. Only whole records count.
int32_t FindOnlineRecord(std::string_view file_bytes, std::string_view caller_name);

// A drop file the BBS writes as text (DOOR32.SYS, DORINFO1.DEF) may be a
// FIFO, written by a wrapper that converts drop files as the door reads
// them; it gets this long in all to come.
constexpr int kDropFileWaitMilliseconds = 5000;
// Reads up to size bytes of such a file into bytes: to its end, or for a
// FIFO until enough (when given) says the bytes so far will do. False when
// a FIFO did not come within kDropFileWaitMilliseconds (bytes then holds
// what came). A termination request meanwhile ends the door; a read error
// is a run-time error.
bool ReadDropFileText(platform::DosFile& file, size_t size, std::string& bytes,
                      const std::function<bool(std::string_view)>& enough = {});

// Drop-file state back to the start (empty UserOnRecord), for tests.
void ResetDropFiles();

}  // namespace quelm
