// DOOR32.SYS, the drop file that BBSes running native doors write: eleven
// lines of text, read once at start-up and never written back. A door
// started from it has no EXITINFO.BBS: the caller's record is filled from
// these lines, so that the session clock, the status line and the codes
// work as they do with one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quelm {

enum class Door32CommType : uint8_t { kLocal = 0, kSerial = 1, kTelnet = 2 };
enum class Door32Emulation : uint8_t { kAscii = 0, kAnsi = 1, kAvatar = 2, kRip = 3, kMaxGraphics = 4 };

// The lines of the file, in their order (line 1 first).
enum class Door32Line : uint8_t {
  kCommType,
  kCommHandle,
  kBaudRate,
  kBbsName,
  kUserRecord,
  kRealName,
  kAlias,
  kSecurityLevel,
  kMinutesLeft,
  kEmulation,
  kNode,
  kCount,
};
constexpr size_t kDoor32Lines = static_cast<size_t>(Door32Line::kCount);
// What a line holds, as a sysop reads it ("minutes left").
std::string_view Door32LineName(Door32Line line);

struct Door32Info {
  Door32CommType comm_type = Door32CommType::kLocal;
  // The descriptor of the caller's line as line 2 gives it; -1 in a local
  // session and where the line is no number of a descriptor (hosts whose
  // sysop names the line write -1). The line's text, for a message.
  int comm_handle = -1;
  std::string comm_handle_text;
  uint32_t baud_rate = 0;
  std::string bbs_name;
  uint32_t user_record = 0;  // counted from 1
  std::string real_name;
  std::string alias;
  uint16_t security_level = 0;
  uint32_t minutes_left = 0;
  Door32Emulation emulation = Door32Emulation::kAscii;
  uint8_t node = 1;
};

// A file is read up to this size; the eleven lines take a few hundred bytes.
constexpr size_t kDoor32MaxBytes = 4096;

struct Door32Parse {
  std::optional<Door32Info> info;
  // When info is empty: the first line that is missing or not what it must
  // be, and which of the two.
  Door32Line bad_line = Door32Line::kCommType;
  bool missing = false;
};

// Parses the file's bytes. Lines end in CR LF, LF or CR; ^Z ends the file;
// blanks around a value are ignored; lines after the eleventh are not read.
Door32Parse ParseDoor32(std::string_view bytes);
// The start-up message for a file that did not parse.
std::string Door32ErrorText(const Door32Parse& parse);
// Why the comm handle of a remote session cannot be the caller's line, as
// the start-up message; nothing when it can. It must be a socket or a
// terminal that was open when the program started (see
// platform/startup_descriptors.h): never a file, a pipe, another device, or
// a descriptor the door opened itself. Only asked when FOSSIL_COM1 is not
// set: the sysop's own line is never second-guessed.
std::optional<std::string> Door32HandleRefusal(const Door32Info& info);

// True when the door is to look for DOOR32.SYS: the DOOR32 variable names
// a file, or DOOR32.SYS (any letter case) is in the current folder.
bool Door32Present();
// Reads DOOR32.SYS into ExitInfo and the session state: the caller, the time
// left, the node, the terminal kind, a local session for comm type 0 and
// otherwise the line it names (unless the sysop set FOSSIL_COM1). A file
// that does not open or parse, or names no usable line, ends the program
// with exit code 0 after its message. A FIFO (a wrapper that writes the file
// as the door reads it) is read for at most kDropFileWaitMilliseconds.
void ReadDoor32();
// Fills ExitInfo, NodeNumber and ComPort from parsed lines, and gives the
// FOSSIL driver the line the file names.
void LoadDoor32(const Door32Info& info);

}  // namespace quelm
