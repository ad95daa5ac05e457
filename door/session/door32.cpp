/*
 * Turns the text of a DOOR32.SYS file into a Door32Info, and that into the caller record the
 * drop-file formats share. ParseDoor32 checks the lines in file order and stops at the first one
 * it can't accept, returning that line with an empty info; Door32LineName gives the line's name
 * for a message. Door32Caller copies the parsed values without checking them again.
 */
#include "door/session/door32.h"

#include <charconv>
#include <climits>
#include <span>
#include <vector>

#include "door/session/drop_file_lines.h"

namespace quelm {

namespace {

// The caller's record counts its minutes and speed in 16 bits.
constexpr uint32_t kLargest16 = UINT16_MAX;

std::string_view Trimmed(std::string_view text) { return TrimmedDropFileText(text); }

// Takes the whole trimmed text or nothing: empty text, a sign, trailing characters or a value
// above largest all give no number. "-1" fails because from_chars reads no minus into an unsigned
// type.
std::optional<uint32_t> Number(std::string_view text, uint32_t largest) {
  text = Trimmed(text);
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value > largest) return std::nullopt;
  return value;
}

Door32Parse Bad(Door32Line line, bool missing = false) {
  Door32Parse parse;
  parse.bad_line = line;
  parse.missing = missing;
  return parse;
}

}  // namespace

std::string_view Door32LineName(Door32Line line) {
  const auto index = static_cast<size_t>(line);
  const std::span<const DropFileLineSpec> lines = FormatRow(DropFileFormat::kDoor32).lines;
  // The enum value is used as the index, so the table's lines must stay in the enum's order; an
  // index past the table gives an empty name.
  return index < lines.size() ? lines[index].name : std::string_view{};
}

Door32Parse ParseDoor32(std::string_view bytes) {
  const std::vector<std::string_view> lines = DropFileTextLines(bytes.substr(0, kDoor32MaxBytes), kDoor32Lines);
  // The number of lines found is also the 0-based index of the first one missing: a file with 7
  // lines is reported as lacking kSecurityLevel, whose value is 7.
  if (lines.size() < kDoor32Lines) return Bad(static_cast<Door32Line>(lines.size()), true);
  const auto line = [&lines](Door32Line which) { return lines[static_cast<size_t>(which)]; };

  Door32Info info;
  // The limit of 2 ensures that the cast below lands on a named enumerator.
  const std::optional<uint32_t> comm_type = Number(line(Door32Line::kCommType), 2);
  if (!comm_type) return Bad(Door32Line::kCommType);
  info.comm_type = static_cast<Door32CommType>(*comm_type);
  if (info.comm_type != Door32CommType::kLocal) {
    // Only a remote caller's handle is used (a local session's may be
    // anything), and only when the sysop names no line: whether it will do
    // is asked then (Door32HandleRefusal), not here.
    info.comm_handle_text = std::string(Trimmed(line(Door32Line::kCommHandle)));
    // A handle that is no number doesn't fail the parse: comm_handle stays -1 and the text is kept
    // beside it.
    if (const std::optional<uint32_t> handle = Number(info.comm_handle_text, INT_MAX)) {
      info.comm_handle = static_cast<int>(*handle);
    }
  }
  const std::optional<uint32_t> baud_rate = Number(line(Door32Line::kBaudRate), UINT32_MAX);
  if (!baud_rate) return Bad(Door32Line::kBaudRate);
  info.baud_rate = *baud_rate;
  info.bbs_name = std::string(Trimmed(line(Door32Line::kBbsName)));
  const std::optional<uint32_t> user_record = Number(line(Door32Line::kUserRecord), UINT32_MAX);
  if (!user_record) return Bad(Door32Line::kUserRecord);
  info.user_record = *user_record;
  info.real_name = std::string(Trimmed(line(Door32Line::kRealName)));
  info.alias = std::string(Trimmed(line(Door32Line::kAlias)));
  // Without a name there is no caller to speak to.
  if (info.real_name.empty() && info.alias.empty()) return Bad(Door32Line::kRealName);
  // 65536 is refused here; the cast below would turn it into 0.
  const std::optional<uint32_t> security = Number(line(Door32Line::kSecurityLevel), kLargest16);
  if (!security) return Bad(Door32Line::kSecurityLevel);
  info.security_level = static_cast<uint16_t>(*security);
  const std::optional<uint32_t> minutes = Number(line(Door32Line::kMinutesLeft), UINT32_MAX);
  if (!minutes) return Bad(Door32Line::kMinutesLeft);
  info.minutes_left = *minutes;
  const std::optional<uint32_t> emulation = Number(line(Door32Line::kEmulation), UINT32_MAX);
  if (!emulation) return Bad(Door32Line::kEmulation);
  // A kind of terminal newer than the list still speaks ANSI.
  info.emulation = *emulation <= 4 ? static_cast<Door32Emulation>(*emulation) : Door32Emulation::kAnsi;
  const std::optional<uint32_t> node = Number(line(Door32Line::kNode), UINT8_MAX);
  // Nodes run from 1 to 255, so 0 is refused along with unreadable text.
  if (!node || *node == 0) return Bad(Door32Line::kNode);
  info.node = static_cast<uint8_t>(*node);

  Door32Parse parse;
  parse.info = std::move(info);
  return parse;
}

DropFileCaller Door32Caller(const Door32Info& info) {
  DropFileCaller caller;
  caller.local = info.comm_type == Door32CommType::kLocal;
  caller.telnet = info.comm_type == Door32CommType::kTelnet;
  caller.names_handle = true;
  caller.comm_handle = info.comm_handle;
  caller.comm_handle_text = info.comm_handle_text;
  caller.baud_rate = info.baud_rate;
  caller.com_port = 1;  // the file always stands for COM1
  caller.real_name = info.real_name;
  caller.alias = info.alias;
  caller.security_level = info.security_level;
  caller.minutes_left = info.minutes_left;
  // Every kind but plain ASCII counts as ANSI, so an AVATAR or RIP caller has two flags set.
  caller.ansi = info.emulation != Door32Emulation::kAscii;
  caller.avatar = info.emulation == Door32Emulation::kAvatar;
  caller.rip = info.emulation == Door32Emulation::kRip;
  caller.user_record = info.user_record;
  caller.node = info.node;
  return caller;
}

}  // namespace quelm
