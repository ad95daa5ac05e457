// The drop files the BBS leaves for the door: EXITINFO.BBS, the caller's
// record (read at start-up and after external programs, written back at the
// end and before them), DORINFO1.DEF for the COM port, and USERON.BBS, the
// callers on-line, for the node number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "door/core/exit_info.h"
#include "door/core/record.h"
#include "door/session/drop_file_formats.h"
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

// False when the session started from a drop file without write-back (the
// row's written_back, drop_file_formats.h): the BBS then reads no record
// back, and ReadExitInfo and WriteExitInfo leave ExitInfo as it is, also
// around external programs, so no EXITINFO.BBS is left behind.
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
// Which drop file the door starts from, found before the configuration is
// read: DROPFILE names a file of any format (told by its name), which wins
// over every search; otherwise a text format is looked for in the table's
// order (DOOR32.SYS where DOOR32 names it, else each in the current folder).
// EXITINFO.BBS, where CONFIG.RA is found and the file is there, comes before
// them all (see ReadDropFiles).
struct DropFileChoice {
  // DROPFILE names EXITINFO.BBS: its path.
  std::optional<std::string> exit_info_path;
  // The text drop file found or named, if any; its node where its name
  // gives one (DORINFO<n>.DEF); whether a variable named it.
  std::optional<DropFileFormat> text_format;
  std::string text_path;
  uint8_t node = 1;
  bool named = false;
  // DROPFILE named it: it wins over an EXITINFO.BBS in the folders too.
  bool chosen = false;
  // No CONFIG.RA, and a text drop file to start from: the BBS's settings
  // stay at their presets.
  bool without_config = false;
};
// Ends the door with a message when DROPFILE names a file of no format.
DropFileChoice ChooseDropFile();
// At start-up, after the configuration (when there is one): EXITINFO.BBS
// with DORINFO1.DEF and USERON.BBS where the configuration was read and the
// record is there (or DROPFILE names it), otherwise the text drop file chosen.
void ReadDropFiles(const DropFileChoice& choice);
// Reads a text drop file of a format into ExitInfo and the session state:
// the caller, the time left, the node, the terminal kind, a local session,
// and the line it names (unless the sysop set FOSSIL_COM1). A file that
// does not open or parse, or names no usable line, ends the program with
// exit code 0 after its message. A FIFO (a wrapper that writes the file as
// the door reads it) is read for at most kDropFileWaitMilliseconds.
void ReadTextDropFile(DropFileFormat format, const std::string& path, uint8_t node = 1);
// Fills ExitInfo, NodeNumber and ComPort from what a text drop file says,
// and gives the FOSSIL driver the line it names.
void LoadDropFileCaller(const DropFileCaller& caller);
// Why the line a file names cannot be the caller's line, as the start-up
// message; nothing when it can, or when the format names none. It must be
// a socket or a terminal that was open when the program started (see
// platform/startup_descriptors.h): never a file, a pipe, another device, or
// a descriptor the door opened itself. Only asked when FOSSIL_COM1 is not
// set: the sysop's own line is never second-guessed.
std::optional<std::string> CallerLineRefusal(const DropFileFormatRow& row, const DropFileCaller& caller);
// True when this looks like a RemoteAccess set-up that lost its
// configuration (RA unset or wrong) rather than a host that writes only
// text drop files: no variable named the text file found, and an
// EXITINFO.BBS newer than it (or written with it) is in the current folder
// or the folder RA names (an older one is a leftover, and the text file is
// the host's).
bool RemoteAccessWithoutItsConfiguration(const DropFileChoice& choice);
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

// A drop file the BBS writes as text (DOOR32.SYS, DORINFO1.DEF ...) may be a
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
