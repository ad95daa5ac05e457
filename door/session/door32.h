// DOOR32.SYS, the drop file that BBSes running native doors write: eleven
// lines of text, never written back. This is its line reader, the parse of
// its row in the drop-file table (drop_file_formats.h); the door reads and
// loads it as it does every text format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "door/session/drop_file_formats.h"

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
constexpr size_t kDoor32MaxBytes = kTextDropFileMaxBytes;

struct Door32Parse {
  std::optional<Door32Info> info;
  // When info is empty: the first line that is missing or not what it must
  // be, and which of the two.
  Door32Line bad_line = Door32Line::kCommType;
  bool missing = false;
};

// Parses the file's bytes. Lines end in CR LF, LF or CR; ^Z ends the file;
// blanks around a value are ignored; lines after the eleventh are not read.
// Unlike the other text formats, a line the door takes must be what it
// says, within 32 bits (the security level 16): hosts write this one alike.
Door32Parse ParseDoor32(std::string_view bytes);
// What the lines say, for the one fill of the caller's record
// (drop_file_formats.h).
DropFileCaller Door32Caller(const Door32Info& info);

}  // namespace quelm
