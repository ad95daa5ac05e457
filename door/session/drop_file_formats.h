// The drop-file formats the door starts from, one row each: the file's name,
// where it is looked for, how its lines fill the caller's record, which line
// names the caller's line, what a local session looks like in it, and
// whether the record goes back to the BBS. The start-up's loader, the
// inspector and the fuzz targets all go by this table, so a format is
// described once. The rows are in the order in which the door takes the
// first it finds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "door/core/exit_info.h"

namespace quelm {

// In the order the door chooses among them.
enum class DropFileFormat : uint8_t { kExitInfo, kDoor32, kDoorSys, kChainTxt, kDorInfo, kCount };
constexpr size_t kDropFileFormats = static_cast<size_t>(DropFileFormat::kCount);

// One line of a text format.
struct DropFileLineSpec {
  std::string_view name;  // what it holds, as a sysop reads it ("minutes left")
  // A password: never read, logged or shown.
  bool secret = false;
};

// What a text drop file says about the caller, as written (numbers not yet
// held to what the record takes): the one fill below turns it into the
// caller's record, so every format is held to the same bounds.
struct DropFileCaller {
  bool local = false;
  int64_t baud_rate = 0;  // 0: not given
  // The descriptor of the caller's line, where the format has a line for it
  // (DOOR32.SYS); -1 when it is no descriptor. Its text, for a message.
  bool names_handle = false;
  int64_t comm_handle = -1;
  std::string comm_handle_text;
  bool telnet = false;
  int64_t com_port = 1;  // the COM port the file names for a remote caller; 0: none
  std::string real_name;
  std::string alias;
  std::string location;
  int64_t security_level = 0;
  std::optional<int64_t> minutes_left;
  std::optional<int64_t> seconds_left;  // where there is no minutes line
  bool ansi = false;
  bool avatar = false;
  bool rip = false;
  int64_t user_record = 0;  // counted from 1; 0: not given
  int64_t node = 0;         // 0: not given
  int64_t page_length = 0;  // 0: not given
};

struct DropFileParse {
  std::optional<DropFileCaller> caller;
  // When caller is empty: the first line (from 0) that is missing or not
  // what it must be, and which of the two.
  size_t bad_line = 0;
  bool missing = false;
};

// The caller's record and the session state a text drop file gives.
struct CallerFill {
  ExitInfoRecord record;
  uint8_t node = 1;
  uint8_t com_port = 0;
  // The caller's line the file names ("fd:5,telnet"), if any.
  std::optional<std::string> line;
};

struct DropFileFormatRow {
  DropFileFormat format;
  std::string_view name;  // "DOOR.SYS"; matched ignoring case
  // DORINFO<node>.DEF: the name's digit may be any node number.
  bool numbered = false;
  // The variable that names the file in place of the folder search, if any
  // (DROPFILE names a file of any format besides).
  std::string_view variable = {};
  // Where it is looked for and when, as the README and the inspector say it.
  std::string_view where = {};
  // The text formats: their lines (and how many a file must have at least),
  // and how they are read. Empty for EXITINFO.BBS, a record of bytes.
  std::span<const DropFileLineSpec> lines = {};
  size_t least_lines = 0;
  DropFileParse (*parse)(std::string_view bytes) = nullptr;
  // The line that names the caller's line, if any (from 0).
  std::optional<size_t> line_named = std::nullopt;
  std::string_view local_session = {};  // what a local session looks like in it
  bool written_back = false;
  std::string_view write_back = {};  // whether and how the record goes back
};

// The table, in the door's order.
std::span<const DropFileFormatRow> DropFileFormats();
const DropFileFormatRow& FormatRow(DropFileFormat format);
// The format a file's name (a path's last part, any case) is of, and for
// DORINFO<n>.DEF the node n; nothing when it is none of them.
std::optional<DropFileFormat> FormatOfName(std::string_view name, uint8_t* node = nullptr);
// The start-up message for a text file that did not parse:
// "■ DOOR.SYS is damaged: line 15 (security level) is missing".
std::string DropFileErrorText(const DropFileFormatRow& row, const DropFileParse& parse);
// The caller's record a text drop file gives. Every number is held to what
// the record and the clock take: minutes (or seconds) left to 1 to
// kMostTimeLeft, so "unlimited" (99999) is never "used up"; a negative
// figure to the least.
CallerFill FillFromDropFile(const DropFileCaller& caller);

// A text drop file is read up to this size; the longest takes a few hundred bytes.
constexpr size_t kTextDropFileMaxBytes = 4096;

// Numbers as the lenient formats write them: blanks around, a sign, and a
// decimal part (CHAIN.TXT's seconds) that is dropped; a figure too large
// for 64 bits is held at its most. Nothing for text that is no number.
std::optional<int64_t> DropFileNumber(std::string_view text);
// Blanks (spaces, tabs) off both ends.
std::string_view TrimmedDropFileText(std::string_view text);

}  // namespace quelm
