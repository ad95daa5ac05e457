#include "door/session/drop_files.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <vector>

#include "door/core/door_log.h"
#include "door/core/door_state.h"
#include "door/core/ra_config.h"
#include "door/core/record_file.h"
#include "door/core/utilities.h"
#include "door/session/drop_file_lines.h"
#include "door/terminal/fossil.h"
#include "door/terminal/key_input.h"
#include "door/terminal/output_device.h"
#include "door/terminal/screen.h"
#include "platform/dos_files.h"
#include "platform/file_errors.h"
#include "platform/file_kinds.h"
#include "platform/fossil_config.h"
#include "platform/runtime.h"
#include "platform/startup_descriptors.h"

namespace quelm {

namespace {

OnlineRecord user_on_record;

// The COM port digit: the fourth character of the fourth line.
constexpr size_t kComPortLine = 4;
constexpr size_t kComPortColumn = 4;
// A BBS writes its drop files together, in an order of its own: an
// EXITINFO.BBS this much older than its DOOR32.SYS (or DOOR.SYS ...) is still of the same call.
// A leftover of an earlier call is older than that.
constexpr int64_t kWrittenTogetherNanoseconds = int64_t{10} * 1'000'000'000;
// Text drop files are read in blocks of this size: DORINFO1.DEF until its
// fourth line ends.
constexpr size_t kDropFileBlock = 512;

// The COM port digit of DORINFO1.DEF's lines so far.
uint8_t ComPortOf(std::string_view bytes, const DropFileLineSplitter& splitter) {
  const std::vector<DropFileLine> lines = splitter.Lines();
  if (lines.size() < kComPortLine) return 0;
  // A fourth line that is short or has no digit there names no port; the
  // place must never be read from an earlier line.
  const DropFileLine& line = lines[kComPortLine - 1];
  if (line.length < kComPortColumn) return 0;
  const char digit = bytes[line.offset + kComPortColumn - 1];
  return digit >= '0' && digit <= '9' ? static_cast<uint8_t>(digit - '0') : 0;
}

bool IsCaller(const OnlineRecord& record, std::string_view caller_name) {
  // Empty records are free node slots, not a caller without a name.
  return !caller_name.empty() && record.OnlineName() == caller_name;
}

// The BBS leaves DORINFO1.DEF in the node's folder on a multi-line system
// and in its system folder otherwise; a single-line host started in
// another folder writes it there instead, so the other folder comes second.
std::array<std::string, 2> DorInfoDirectories() {
  const DoorState& door = Door();
  if (ConfigImage().MultiLine() != 0) return {door.WorkDir, door.SystemDir};
  return {door.SystemDir, door.WorkDir};
}

void ScanDorInfo(platform::DosFile& file, const std::string& path) {
  // Read until its fourth line ends.
  DropFileLineSplitter splitter(kComPortLine);
  std::string bytes;
  const auto enough = [&splitter](std::string_view so_far) {
    splitter.Scan(so_far);
    return splitter.Complete();
  };
  if (!ReadDropFileText(file, SIZE_MAX, bytes, enough)) {
    WriteLogLine(platform::PathAsTheSystemGivesIt(path) + " did not come within " +
                 std::to_string(kDropFileWaitMilliseconds / 1000) + " s: read as far as it came");
  }
  splitter.Scan(bytes);
  Door().ComPort = ComPortOf(bytes, splitter);
}

std::string ShownPath(std::string_view dos_path) { return platform::PathAsTheSystemGivesIt(dos_path); }

// EXITINFO.BBS is a record the door writes back: a FIFO or a device there
// would take the writes and give nothing back. Ends with the start-up's
// message and a line naming it.
void RefuseUnlessRegular(const platform::DosFile& file, std::string_view message) {
  const platform::FileKind kind = platform::DescriptorKind(file.descriptor());
  if (kind == platform::FileKind::kRegular) return;
  ShowFatalMessage(message);
  ShowFatalMessage("  " + ShownPath(Door().ExitInfoPath) + " is " + std::string(platform::FileKindName(kind)) +
                   ", not a regular file");
  platform::Halt(0);
}

// The folders a missing CONFIG.RA was looked for in, as DetectRemoteAccess
// looks: the current folder and the one RA names.
std::string ConfigFoldersText(const std::string& ra) {
  std::string text = ShownPath(Door().WorkDir);
  if (!ra.empty()) text += " and " + ShownPath(ra);
  return text;
}

// The comm handle's line as it stands, for the message when it is no
// descriptor: a number as written (-1), anything else only when it is short
// and plain.
std::string ShownHandleText(std::string_view text) {
  constexpr size_t kLongestShown = 20;
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c <= '~'; });
  if (text.empty()) return "empty";
  if (!plain || text.size() > kLongestShown) return "not a number";
  return std::string(text);
}

std::string FormatNamesText() {
  std::string text;
  for (const DropFileFormatRow& row : DropFileFormats()) {
    if (!text.empty()) text += ", ";
    text += row.numbered ? std::string("DORINFO<n>.DEF") : std::string(row.name);
  }
  return text;
}

// The folders where a RemoteAccess set-up keeps EXITINFO.BBS: the current
// one and the one RA names.
std::vector<std::string> ExitInfoFolders() {
  std::vector<std::string> folders = {Door().WorkDir};
  if (std::string ra = CompleteDirectory(platform::GetEnvironment("RA").value_or("")); !ra.empty()) {
    folders.push_back(std::move(ra));
  }
  return folders;
}

bool ExitInfoInTheFolders() {
  for (const std::string& folder : ExitInfoFolders()) {
    if (platform::FileExists(folder + "EXITINFO.BBS")) return true;
  }
  return false;
}

// A row's file where its variable names it, else in the current folder
// (any case; DORINFO<n>.DEF of the lowest n after DORINFO1.DEF).
std::optional<std::string> FindTextDropFile(const DropFileFormatRow& row, uint8_t* node, bool* named) {
  if (!row.variable.empty()) {
    if (const std::optional<std::string> value = platform::GetEnvironment(row.variable); value && !value->empty()) {
      *named = true;
      return platform::DosPath(*value);
    }
  }
  const std::string path = Door().WorkDir + std::string(row.name);
  if (platform::FileExists(path)) return path;
  if (!row.numbered) return std::nullopt;
  const size_t digit = row.name.find('1');
  for (int n = 2; n <= UINT8_MAX; ++n) {
    const std::string numbered = Door().WorkDir + std::string(row.name.substr(0, digit)) + std::to_string(n) +
                                 std::string(row.name.substr(digit + 1));
    if (platform::FileExists(numbered)) {
      *node = static_cast<uint8_t>(n);
      return numbered;
    }
  }
  return std::nullopt;
}

}  // namespace

OnlineRecord& UserOnRecord() { return user_on_record; }

void LoadExitInfo(std::string_view file_bytes) {
  ExitInfoRecord& exit_info = ExitInfo();
  exit_info.SetBytes(0, file_bytes.substr(0, ExitInfoRecord::kSize));
  // A caller with no time left would be cut off before the door said a word.
  if (exit_info.TimeLeft() == 0) exit_info.SetTimeLeft(1);
}

bool SessionHasExitInfoFile() { return Door().DropFileWrittenBack; }

bool ReadDropFileText(platform::DosFile& file, size_t size, std::string& bytes,
                      const std::function<bool(std::string_view)>& enough) {
  bytes.clear();
  const int64_t deadline = platform::DeadlineAfter(kDropFileWaitMilliseconds);
  while (bytes.size() < size) {
    const size_t had = bytes.size();
    bytes.resize(had + std::min(kDropFileBlock, size - had));
    const platform::BoundedRead read = platform::ReadBefore(file, bytes.data() + had, bytes.size() - had, deadline);
    bytes.resize(had + read.count);
    switch (read.end) {
      case platform::ReadEnd::kRead: break;
      case platform::ReadEnd::kError: platform::FailOnError(read.error, QUELM_HERE); break;
      case platform::ReadEnd::kTimedOut: return false;
      case platform::ReadEnd::kEndRequested: EndIfTerminationRequested(); break;
    }
    if (read.count == 0) break;
    if (enough && enough(bytes)) break;
  }
  return true;
}

bool RemoteAccessWithoutItsConfiguration(const DropFileChoice& choice) {
  if (!choice.text_format || choice.named) return false;
  const std::optional<int64_t> text = platform::ModifiedAt(choice.text_path);
  if (!text) return false;
  for (const std::string& folder : ExitInfoFolders()) {
    const std::optional<int64_t> exit_info = platform::ModifiedAt(folder + "EXITINFO.BBS");
    if (exit_info && *exit_info >= *text - kWrittenTogetherNanoseconds) return true;
  }
  return false;
}

void EndForMissingConfiguration() {
  const std::optional<std::string> ra_variable = platform::GetEnvironment("RA");
  const std::string ra = CompleteDirectory(ra_variable.value_or(""));
  ShowFatalMessage(" \xFE No BBS system detected, halting !");
  ShowFatalMessage((ra.empty() ? std::string("  RA is not set") : "  RA gives " + ShownPath(ra)) +
                   "; no CONFIG.RA in " + ConfigFoldersText(ra));
  platform::Halt(0);
}

DropFileChoice ChooseDropFile() {
  DropFileChoice choice;
  const bool config = ConfigRaPresent();
  if (const std::optional<std::string> named = platform::GetEnvironment("DROPFILE"); named && !named->empty()) {
    const std::optional<DropFileFormat> format = FormatOfName(*named, &choice.node);
    if (!format) {
      ShowFatalMessage("\xFE DROPFILE names no drop file the door reads");
      ShowFatalMessage("  " + *named + ": the name is none of " + FormatNamesText());
      platform::Halt(0);
    }
    if (*format == DropFileFormat::kExitInfo) {
      choice.exit_info_path = platform::DosPath(*named);
      return choice;
    }
    choice.text_format = format;
    choice.text_path = platform::DosPath(*named);
    choice.named = true;
    choice.chosen = true;
    choice.without_config = !config;
    return choice;
  }
  for (const DropFileFormatRow& row : DropFileFormats()) {
    if (!row.parse) continue;
    // Where CONFIG.RA or an EXITINFO.BBS is found, DORINFO1.DEF is
    // EXITINFO.BBS's companion, never a drop file of its own: a RemoteAccess
    // set-up that lacks one of them is told so.
    if (row.format == DropFileFormat::kDorInfo && (config || ExitInfoInTheFolders())) continue;
    if (std::optional<std::string> path = FindTextDropFile(row, &choice.node, &choice.named)) {
      choice.text_format = row.format;
      choice.text_path = std::move(*path);
      break;
    }
  }
  choice.without_config = !config && choice.text_format;
  return choice;
}

void ReadDropFiles(const DropFileChoice& choice) {
  DoorState& door = Door();
  if (choice.exit_info_path) door.ExitInfoPath = *choice.exit_info_path;
  const bool exit_info = !choice.without_config && (choice.exit_info_path || platform::FileExists(door.ExitInfoPath));
  if (choice.text_format && (choice.chosen || !exit_info)) {
    ReadTextDropFile(*choice.text_format, choice.text_path, choice.node);
    return;
  }
  ReadExitInfo();
  ReadDorInfo();
}

std::optional<std::string> CallerLineRefusal(const DropFileFormatRow& row, const DropFileCaller& caller) {
  if (!row.line_named || caller.local || !caller.names_handle) return std::nullopt;
  std::string what;
  if (caller.comm_handle >= 0 && caller.comm_handle <= INT_MAX) {
    const int handle = static_cast<int>(caller.comm_handle);
    const platform::FileKind kind = platform::StartupDescriptorKind(handle);
    if (kind == platform::FileKind::kSocket || kind == platform::FileKind::kTerminal) return std::nullopt;
    what = std::to_string(handle) + ", " +
           (kind == platform::FileKind::kMissing ? std::string("not open when the door started")
                                                 : std::string(platform::FileKindName(kind)));
  } else {
    what = ShownHandleText(caller.comm_handle_text);
  }
  const size_t line = *row.line_named;
  return "\xFE " + std::string(row.name) + " names no usable " + std::string(row.lines[line].name) + " (line " +
         std::to_string(line + 1) + ": " + what + ") and FOSSIL_COM1 is not set";
}

void LoadDropFileCaller(const DropFileCaller& caller) {
  DoorState& door = Door();
  const CallerFill fill = FillFromDropFile(caller);
  ExitInfo() = fill.record;
  door.NodeNumber = fill.node;
  door.ComPort = fill.com_port;
  if (fill.line) SetDefaultCallerLine(*fill.line);
}

void ReadTextDropFile(DropFileFormat format, const std::string& path, uint8_t node) {
  DoorState& door = Door();
  const DropFileFormatRow& row = FormatRow(format);
  door.DropFileWrittenBack = false;
  door.PortFile = std::string(row.name);
  const auto refuse = [&path, &row](std::string_view why) {
    ShowFatalMessage("\xFE Error opening " + std::string(row.name) + "!");
    ShowFatalMessage("  " + platform::PathAsTheSystemGivesIt(path) + std::string(why));
    platform::Halt(0);
  };
  platform::DosFile file;
  if (const int error = file.Open(path, platform::file_mode::kReadDenyWrite, platform::FileKinds::kFilesAndFifos);
      error != platform::kNoError) {
    refuse(error == platform::kFileNotFound || error == platform::kPathNotFound ? ": not found" : ": cannot be read");
  }
  // A FIFO whose writer holds it open has given all the door reads once
  // the format's lines (or the file's end, ^Z) are there.
  const size_t lines = row.lines.size();
  const auto all_lines = [lines](std::string_view so_far) {
    DropFileLineSplitter splitter(lines);
    splitter.Scan(so_far);
    return splitter.Complete();
  };
  std::string bytes;
  if (!ReadDropFileText(file, kTextDropFileMaxBytes, bytes, all_lines)) {
    refuse(" did not come within " + std::to_string(kDropFileWaitMilliseconds / 1000) + " s");
  }
  CloseOrFail(file, QUELM_HERE);
  DropFileParse parse = row.parse(bytes);
  if (!parse.caller) {
    ShowFatalMessage(DropFileErrorText(row, parse));
    platform::Halt(0);
  }
  if (parse.caller->node <= 0) parse.caller->node = node;
  // FOSSIL_COM1, where the sysop set it, is the line: the file's is then not asked.
  if (!platform::GetEnvironment(platform::LineVariableName(0))) {
    if (const std::optional<std::string> refusal = CallerLineRefusal(row, *parse.caller)) {
      ShowFatalMessage(*refusal);
      platform::Halt(0);
    }
  }
  LoadDropFileCaller(*parse.caller);
  TakeGraphicsModeFromExitInfo();
  door.ExitInfoLoaded = true;
}

void ReadExitInfo() {
  DoorState& door = Door();
  if (!SessionHasExitInfoFile()) return;
  platform::DosFile file;
  constexpr std::string_view kReadFailed = "\xFE Error opening EXITINFO.BBS! (READ)";
  if (file.Open(door.ExitInfoPath, platform::file_mode::kReadDenyWrite, platform::FileKinds::kAny) !=
      platform::kNoError) {
    ShowFatalMessage(kReadFailed);
    platform::Halt(0);
  }
  RefuseUnlessRegular(file, kReadFailed);
  std::string bytes(ExitInfoRecord::kSize, '\0');
  ReadOrFail(file, bytes, QUELM_HERE);
  CloseOrFail(file, QUELM_HERE);
  LoadExitInfo(bytes);
  TakeGraphicsModeFromExitInfo();
  door.ExitInfoLoaded = true;
}

void ReadDorInfo() {
  for (const std::string& directory : DorInfoDirectories()) {
    platform::DosFile file;
    const std::string path = directory + "DorInfo1.Def";
    if (file.Open(path, platform::file_mode::kReadDenyWrite, platform::FileKinds::kFilesAndFifos) !=
        platform::kNoError) {
      continue;
    }
    ScanDorInfo(file, path);
    CloseOrFail(file, QUELM_HERE);
    break;
  }
  ReadUserOn();
}

void ReadUserOn() {
  DoorState& door = Door();
  platform::DosFile file;
  if (file.Open(door.SystemDir + "UserOn.BBS", platform::file_mode::kReadDenyNone) != platform::kNoError) return;
  const std::string caller_name = ExitInfo().CallerName();
  OnlineRecord record;
  for (int32_t index = 0;; ++index) {
    size_t count = 0;
    // The list ends at its end or at the first record that cannot be read whole.
    if (file.Read(record.bytes().data(), OnlineRecord::kSize, &count) != platform::kNoError) break;
    if (count < OnlineRecord::kSize) break;
    if (IsCaller(record, caller_name)) {
      door.NodeNumber = record.OnlineNode();
      door.UserOnIndex = index;
      user_on_record = record;
    }
  }
  CloseOrFail(file, QUELM_HERE);
}

void WriteExitInfo() {
  DoorState& door = Door();
  if (!SessionHasExitInfoFile()) return;
  if (!door.ExitInfoLoaded) platform::Halt(0);
  platform::DosFile file;
  const bool opened = file.Open(door.ExitInfoPath, platform::file_mode::kReadWriteDenyAll) == platform::kNoError;
  if (!opened || platform::DescriptorKind(file.descriptor()) != platform::FileKind::kRegular) {
    ShowFatalMessage("Error while opening: " + ShownPath(door.ExitInfoPath) + " (Write)");
    WriteLine("Please check this out and run again.");
    Write("\a\a\a");
    platform::Halt(0);
  }
  ExitInfoRecord& exit_info = ExitInfo();
  exit_info.SetWrittenAt(TimeText(false, false));
  // One write over the start of the file: the bytes beyond the record stay.
  SeekOrFail(file, 0, QUELM_HERE);
  WriteOrFail(file, exit_info.bytes(), QUELM_HERE);
  CloseOrFail(file, QUELM_HERE);
}

void WriteExitInfoAtEnd(bool carrier_gone) {
  if (carrier_gone && SessionHasExitInfoFile() &&
      platform::PathKind(Door().ExitInfoPath) == platform::FileKind::kMissing) {
    return;
  }
  WriteExitInfo();
}

void WriteUserOn() {
  DoorState& door = Door();
  // Without a record of the caller there is nothing to rewrite, and the
  // other callers' records are not ours to touch.
  if (door.UserOnIndex < 0) return;
  const ExitInfoRecord& exit_info = ExitInfo();
  user_on_record.SetOnlineName(exit_info.CallerName());
  user_on_record.SetOnlineHandle(exit_info.CallerHandle());
  user_on_record.SetOnlineLocation(exit_info.CallerLocation());
  platform::DosFile file;
  if (file.Open(door.SystemDir + "UserOn.BBS", platform::file_mode::kReadWriteDenyNone) != platform::kNoError) return;
  SeekOrFail(file, static_cast<int64_t>(door.UserOnIndex) * static_cast<int64_t>(OnlineRecord::kSize), QUELM_HERE);
  WriteOrFail(file, user_on_record.bytes(), QUELM_HERE);
  CloseOrFail(file, QUELM_HERE);
}

uint8_t DorInfoComPort(std::string_view file_bytes) {
  DropFileLineSplitter splitter(kComPortLine);
  splitter.Scan(file_bytes);
  return ComPortOf(file_bytes, splitter);
}

int32_t FindOnlineRecord(std::string_view file_bytes, std::string_view caller_name) {
  int32_t found = -1;
  OnlineRecord record;
  int32_t index = 0;
  for (size_t start = 0; file_bytes.size() - start >= OnlineRecord::kSize; start += OnlineRecord::kSize, ++index) {
    record.SetBytes(0, file_bytes.substr(start, OnlineRecord::kSize));
    if (IsCaller(record, caller_name)) found = index;
  }
  return found;
}

void ResetDropFiles() { user_on_record.Clear(); }

}  // namespace quelm
