#include "door/session/door32.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>

#include "door/core/door_log.h"
#include "door/core/door_state.h"
#include "door/core/exit_info.h"
#include "door/core/record_file.h"
#include "door/session/drop_file_lines.h"
#include "door/session/drop_files.h"
#include "door/terminal/fossil.h"
#include "door/terminal/screen.h"
#include "platform/dos_files.h"
#include "platform/file_errors.h"
#include "platform/fossil_config.h"
#include "platform/runtime.h"
#include "platform/startup_descriptors.h"

namespace quelm {

namespace {

constexpr std::array<std::string_view, kDoor32Lines> kLineNames = {
    "comm type", "comm handle", "baud rate",      "BBS name",  "user record number", "real name",
    "alias",     "security level", "minutes left", "emulation", "node number",
};
static_assert(kLineNames.size() == kDoor32Lines);

// A speed for a remote caller whose host wrote none: the door's record
// takes 0 for a local session, and a telnet host has no modem speed to give.
constexpr uint16_t kSpeedNotGiven = 38400;
// The caller's record counts its minutes and speed in 16 bits.
constexpr uint32_t kLargest16 = UINT16_MAX;
// What the caller's record holds that DOOR32.SYS does not say: a screen of
// 25 rows pages at 24, and the first date format and language.
constexpr uint16_t kPageLength = 24;
constexpr uint8_t kDateFormat = 1;
constexpr uint8_t kLanguage = 1;
constexpr uint8_t kStatusPage = 1;

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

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

// Line 2 as it stands, for the message when it is no descriptor: a number
// as written (-1), anything else only when it is short and plain.
std::string ShownHandleText(std::string_view text) {
  constexpr size_t kLongestShown = 20;
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c <= '~'; });
  if (text.empty()) return "empty";
  if (!plain || text.size() > kLongestShown) return "not a number";
  return std::string(text);
}

// True once the bytes hold the eleven lines or the file's end (^Z): a FIFO
// whose writer holds it open has then given all the door reads.
bool AllLinesRead(std::string_view bytes) {
  DropFileLineSplitter splitter(kDoor32Lines);
  splitter.Scan(bytes);
  return splitter.Complete();
}

std::string Door32Path() {
  const std::optional<std::string> named = platform::GetEnvironment("DOOR32");
  if (named && !named->empty()) return platform::DosPath(*named);
  return Door().WorkDir + "DOOR32.SYS";
}

}  // namespace

std::string_view Door32LineName(Door32Line line) {
  const auto index = static_cast<size_t>(line);
  return index < kLineNames.size() ? kLineNames[index] : std::string_view{};
}

Door32Parse ParseDoor32(std::string_view bytes) {
  const std::vector<std::string_view> lines = DropFileTextLines(bytes.substr(0, kDoor32MaxBytes), kDoor32Lines);
  if (lines.size() < kDoor32Lines) return Bad(static_cast<Door32Line>(lines.size()), true);
  const auto line = [&lines](Door32Line which) { return lines[static_cast<size_t>(which)]; };

  Door32Info info;
  const std::optional<uint32_t> comm_type = Number(line(Door32Line::kCommType), 2);
  if (!comm_type) return Bad(Door32Line::kCommType);
  info.comm_type = static_cast<Door32CommType>(*comm_type);
  if (info.comm_type != Door32CommType::kLocal) {
    // Only a remote caller's handle is used (a local session's may be
    // anything), and only when the sysop names no line: whether it will do
    // is asked then (Door32HandleRefusal), not here.
    info.comm_handle_text = std::string(Trimmed(line(Door32Line::kCommHandle)));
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
  if (!node || *node == 0) return Bad(Door32Line::kNode);
  info.node = static_cast<uint8_t>(*node);

  Door32Parse parse;
  parse.info = std::move(info);
  return parse;
}

std::string Door32ErrorText(const Door32Parse& parse) {
  const std::string line = "line " + std::to_string(static_cast<int>(parse.bad_line) + 1) + " (" +
                           std::string(Door32LineName(parse.bad_line)) + ")";
  return "\xFE DOOR32.SYS is damaged: " + line + (parse.missing ? " is missing" : " is not valid");
}

std::optional<std::string> Door32HandleRefusal(const Door32Info& info) {
  if (info.comm_type == Door32CommType::kLocal) return std::nullopt;
  std::string what;
  if (info.comm_handle >= 0) {
    const platform::FileKind kind = platform::StartupDescriptorKind(info.comm_handle);
    if (kind == platform::FileKind::kSocket || kind == platform::FileKind::kTerminal) return std::nullopt;
    what = std::to_string(info.comm_handle) + ", " +
           (kind == platform::FileKind::kMissing ? std::string("not open when the door started")
                                                  : std::string(platform::FileKindName(kind)));
  } else {
    what = ShownHandleText(info.comm_handle_text);
  }
  return "\xFE DOOR32.SYS names no usable comm handle (line 2: " + what + ") and FOSSIL_COM1 is not set";
}

bool Door32Present() {
  const std::optional<std::string> named = platform::GetEnvironment("DOOR32");
  if (named && !named->empty()) return true;
  return platform::FileExists(Door32Path());
}

void LoadDoor32(const Door32Info& info) {
  DoorState& door = Door();
  ExitInfoRecord& exit_info = ExitInfo();
  const bool local = info.comm_type == Door32CommType::kLocal;
  const uint32_t speed = info.baud_rate == 0 ? kSpeedNotGiven : std::min(info.baud_rate, kLargest16);
  exit_info.SetBaudRate(local ? 0 : static_cast<uint16_t>(speed));
  // Hosts that run without real names write the alias in both lines, or
  // leave one of them empty.
  exit_info.SetCallerName(info.real_name.empty() ? info.alias : info.real_name);
  exit_info.SetCallerHandle(info.alias.empty() ? info.real_name : info.alias);
  exit_info.SetSecurityLevel(info.security_level);
  // A text drop file's 99999 and the like mean "unlimited": the clock's
  // most, since it takes more than that for a count gone below zero.
  exit_info.SetTimeLeft(static_cast<uint16_t>(std::clamp<uint32_t>(info.minutes_left, 1, kMostTimeLeft)));
  // The caller's record counts users from 0.
  exit_info.SetUserRecordNumber(static_cast<int16_t>(std::min<uint32_t>(
      info.user_record == 0 ? 0 : info.user_record - 1, INT16_MAX)));
  uint8_t flags1 = 0;
  uint8_t flags2 = 0;
  if (info.emulation != Door32Emulation::kAscii) flags1 |= ExitInfoRecord::kAnsiFlag;
  if (info.emulation == Door32Emulation::kAvatar) flags2 |= ExitInfoRecord::kAvatarFlag;
  exit_info.SetUserFlags1(flags1);
  exit_info.SetUserFlags2(flags2);
  exit_info.SetRipMode(info.emulation == Door32Emulation::kRip);
  exit_info.SetPageLength(kPageLength);
  exit_info.SetDateFormat(kDateFormat);
  exit_info.SetLanguageNumber(kLanguage);
  exit_info.SetStatusPage(kStatusPage);
  door.NodeNumber = info.node;
  door.ComPort = local ? 0 : 1;
  if (!local && info.comm_handle >= 0) {
    SetDefaultCallerLine("fd:" + std::to_string(info.comm_handle) +
                         (info.comm_type == Door32CommType::kTelnet ? ",telnet" : ""));
  }
}

void ReadDoor32() {
  DoorState& door = Door();
  door.Door32Session = true;
  const std::string path = Door32Path();
  const auto refuse = [&path](std::string_view why) {
    ShowFatalMessage("\xFE Error opening DOOR32.SYS!");
    ShowFatalMessage("  " + platform::PathAsTheSystemGivesIt(path) + std::string(why));
    platform::Halt(0);
  };
  platform::DosFile file;
  if (const int error = file.Open(path, platform::file_mode::kReadDenyWrite, platform::FileKinds::kFilesAndFifos);
      error != platform::kNoError) {
    refuse(error == platform::kFileNotFound || error == platform::kPathNotFound ? ": not found" : ": cannot be read");
  }
  std::string bytes;
  if (!ReadDropFileText(file, kDoor32MaxBytes, bytes, AllLinesRead)) {
    refuse(" did not come within " + std::to_string(kDropFileWaitMilliseconds / 1000) + " s");
  }
  CloseOrFail(file, QUELM_HERE);
  const Door32Parse parse = ParseDoor32(bytes);
  if (!parse.info) {
    ShowFatalMessage(Door32ErrorText(parse));
    platform::Halt(0);
  }
  // FOSSIL_COM1, where the sysop set it, is the line: line 2 is then not asked.
  if (!platform::GetEnvironment(platform::LineVariableName(0))) {
    if (const std::optional<std::string> refusal = Door32HandleRefusal(*parse.info)) {
      ShowFatalMessage(*refusal);
      platform::Halt(0);
    }
  }
  LoadDoor32(*parse.info);
  TakeGraphicsModeFromExitInfo();
  door.ExitInfoLoaded = true;
}

}  // namespace quelm
