// The drop-file formats the door starts from, one row each: the file's name,
// where it is looked for, how its lines fill the caller's record, which line
// names the caller's line, what a local session looks like in it, and
// whether the record goes back to the BBS. The start-up's loader, the
// inspector and the fuzz targets all go by this table, so a format is
// described once. The rows are in the order in which the door takes the
// first it finds. The table holds no pointers (door/core/packed_text.h), so
// it stays in the pages every door shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "door/core/exit_info.h"
#include "door/core/packed_text.h"

namespace quelm {

// In the order the door chooses among them.
enum class DropFileFormat : uint8_t { kExitInfo, kDoor32, kDoorSys, kChainTxt, kDorInfo, kCount };
constexpr size_t kDropFileFormats = static_cast<size_t>(DropFileFormat::kCount);

// One line of a text format.
struct DropFileLineSpec {
  FixedText<31> name;  // what it holds, as a sysop reads it ("minutes left")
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

// A text format's lines: its stretch of the one list of every format's lines.
struct DropFileLines {
  uint16_t first = 0;
  uint16_t count = 0;

  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  const DropFileLineSpec& operator[](size_t line) const { return Lines()[line]; }
  const DropFileLineSpec* begin() const { return Lines().data(); }
  const DropFileLineSpec* end() const { return Lines().data() + count; }
  operator std::span<const DropFileLineSpec>() const { return Lines(); }

 private:
  std::span<const DropFileLineSpec> Lines() const;
};

// How a text format is read (called as parse(bytes)); empty for EXITINFO.BBS.
struct DropFileParser {
  DropFileFormat format{};
  bool present = false;

  DropFileParse operator()(std::string_view bytes) const;
  explicit operator bool() const { return present; }
  friend bool operator==(const DropFileParser& parser, std::nullptr_t) { return !parser.present; }
};

struct DropFileFormatRow {
  DropFileFormat format{};
  FixedText<15> name;  // "DOOR.SYS"; matched ignoring case
  // DORINFO<node>.DEF: the name's digit may be any node number.
  bool numbered = false;
  // The variable that names the file in place of the folder search, if any
  // (DROPFILE names a file of any format besides).
  FixedText<15> variable = {};
  // Where it is looked for and when, as the README and the inspector say it.
  FixedText<127> where = {};
  // The text formats: their lines (and how many a file must have at least),
  // and how they are read. Empty for EXITINFO.BBS, a record of bytes.
  DropFileLines lines = {};
  size_t least_lines = 0;
  DropFileParser parse = {};
  // The line that names the caller's line, if any (from 0).
  std::optional<size_t> line_named = std::nullopt;
  FixedText<31> local_session = {};  // what a local session looks like in it
  bool written_back = false;
  FixedText<127> write_back = {};  // whether and how the record goes back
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
