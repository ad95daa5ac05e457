#include "door/core/door_log.h"

#include <algorithm>
#include <cerrno>

#include "door/core/core_hooks.h"
#include "door/core/data_folder.h"
#include "door/core/date_format.h"
#include "door/core/door_state.h"
#include "door/core/ra_config.h"
#include "door/core/utilities.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/file_errors.h"
#include "platform/local_screen.h"
#include "platform/sysop_report.h"

namespace quelm {

namespace {

namespace file_mode = platform::file_mode;

// Every node and the BBS append to one log. Sharing "deny write" would let
// two appenders hold the file at once and write over each other's line at
// the same end, so an entry holds the file alone for its one write.
constexpr uint8_t kLogMode = file_mode::kReadWriteDenyAll;
constexpr uint8_t kActivityMode = file_mode::kWriteDenyAll;
// Another node's entry holds the log for one short write, but on a busy
// machine that node may wait for the processor meanwhile; tries over a
// second ride that out, and only an entry still shut out after it is lost.
constexpr int kLogOpenAttempts = 100;
constexpr int kLogRetryMilliseconds = 10;
// The text of an entry is a CountedString.
constexpr size_t kMaxEntryLength = 255;
constexpr size_t kLogDateLength = 6;  // "21-Dec" of "21-Dec-93"
constexpr uint8_t kNodeTagDigits = 2;
constexpr std::string_view kLineEnd = "\r\n";

std::string TwoDigits(int n) {
  return std::string{static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
}

// One log line, the line end included, for the moment now.
std::string LogLine(std::string_view text, const platform::DateTime& now) {
  const bool full_form = ConfigImage().LogStyle() == 0;
  std::string line = "> ";
  if (full_form) {
    const std::string stored_date = TwoDigits(now.month) + "-" + TwoDigits(now.day) + "-" + TwoDigits(now.year % 100);
    line += FormatDateAsData(stored_date, date_format::kDayMonthNameYear).substr(0, kLogDateLength) + " ";
  }
  line += TwoDigits(now.hour) + ":" + TwoDigits(now.minute) + ":" + TwoDigits(now.second) + " ";
  line += full_form ? "RA" + PadLeft(NumberText(Door().NodeNumber), kNodeTagDigits, '0') + " " : std::string(" ");
  line += text.substr(0, kMaxEntryLength);
  line += kLineEnd;
  return line;
}

// Opens the log, creating it when it is missing; never truncating, so two
// nodes that both find no log keep each other's first lines.
int OpenLog(const std::string& path, platform::DosFile& file) {
  int error = platform::kNoError;
  for (int attempt = 0; attempt < kLogOpenAttempts; ++attempt) {
    if (attempt > 0) platform::SleepMilliseconds(kLogRetryMilliseconds);
    errno = 0;
    error = file.OpenOrCreate(path, kLogMode, platform::FileKinds::kAny);
    if (error != platform::kAccessDenied) break;
  }
  return error;
}

// Why a file operation failed, in the log's words.
std::string ErrorReason(int error) {
  switch (error) {
    case platform::kFileNotFound: return "file not found";
    case platform::kPathNotFound: return "path not found";
    case platform::kAccessDenied: return "access denied";
    case platform::kTooManyOpenFiles: return "too many open files";
    default: return "error " + NumberText(error);
  }
}

}  // namespace

void WriteMessageLine(std::string_view text) {
  if (const auto writer = CoreHooks().WriteMessageLine) {
    writer(text);
    return;
  }
  platform::LocalScreen& screen = platform::Screen();
  for (char c : text) screen.Write(static_cast<uint8_t>(c));
  screen.Write('\r');
  screen.Write('\n');
}

void ShowFatalMessage(std::string_view message, std::string_view detail) {
  WriteMessageLine(message);
  if (!detail.empty()) WriteMessageLine(detail);
  platform::KeepForSysop(message);
  if (!detail.empty()) platform::KeepForSysop(detail);
  LogFailure(Trim(message), detail);
}

std::string LogFilePath() {
  std::string path = UpCaseText(ConfigImage().LogFile());
  if (const size_t at = path.find("*N"); at != std::string::npos) {
    path.replace(at, 2, NumberText(Door().NodeNumber));
  }
  return path;
}

std::string ActivityFilePath() {
  std::string directory = DirectoryName(ConfigImage().NodeMessageDirectory());
  if (directory.empty()) directory = Door().SystemDir;
  return directory + "UserDoes." + NumberText(Door().NodeNumber);
}

namespace {

// An entry that cannot be written is missing from the log; the sysop's
// terminal is told which log and why.
void AppendToLog(std::string_view text) {
  const std::string line = LogLine(text, platform::TheClock().Now());
  const std::string path = LogFilePath();
  platform::DosFile log;
  // The preset log lies in the door's data folder, where what the door
  // creates is group-writable.
  const bool created_here = InDataFolder(path) && !platform::FileExists(path);
  int error = OpenLog(path, log);
  if (error == platform::kNoError && created_here) ShareDataFile(log);
  if (error == platform::kNoError && platform::OpenFileIdentity(log).kind == platform::FileKind::kRegular) {
    int64_t end = 0;
    error = log.Size(&end);
    if (error == platform::kNoError) error = log.Seek(end);
  } else if (error == platform::kNoError && platform::StopWritesWaiting(log) != platform::kNoError) {
    // A sysop may send the log to a FIFO or a device: it has no end to
    // seek, and a reader that stops draining it must not stop the door, so
    // an entry that cannot go at once is lost like any other.
    return;
  }
  if (error == platform::kNoError) error = log.Write(line.data(), line.size());
  if (error == platform::kNoError) error = log.Close();
  if (error != platform::kNoError) {
    platform::KeepForSysop("The log is not written: " + platform::FailureDetail(path, error, errno));
  }
}

}  // namespace

void WriteLogLine(std::string_view text) {
  AppendToLog(text);
  platform::KeepStartUpLineForSysop(text);
}

namespace {

// A file of the BBS's or the sysop's that the platform refuses for its kind
// (a FIFO or a device where a record or a setting is read) is named in the
// log, whichever part of the door looked for it.
[[maybe_unused]] const bool refusals_logged = (platform::SetRefusedFileReporter(&WriteLogLine), true);

}  // namespace

void LogFailure(std::string_view line, std::string_view detail) {
  AppendToLog(line);
  if (!detail.empty()) AppendToLog(detail);
}

void WriteActivity(std::string_view text) {
  if (ConfigImage().MultiLine() == 0) return;
  const std::string line = std::string(text.substr(0, kActivityTextLength)) + std::string(kLineEnd);
  // The folder may be one other users write: whatever is at the name (a
  // planted link above all) is removed, never written through, and the
  // file made anew.
  const std::string path = ActivityFilePath();
  const std::string shown_path = platform::HostPath(path).value_or(path);
  if (const int error = platform::DeleteFile(path);
      error != platform::kNoError && error != platform::kFileNotFound && error != platform::kPathNotFound) {
    WriteLogLine("Cannot remove " + shown_path + " (" + ErrorReason(error) + "): no activity is written.");
    return;
  }
  platform::DosFile activity;
  if (const int error = activity.CreateNew(path, kActivityMode); error != platform::kNoError) {
    WriteLogLine("Cannot create " + shown_path + " anew (" + ErrorReason(error) + "): no activity is written.");
    return;
  }
  activity.Write(line.data(), line.size());
  activity.Close();
}

void DeleteActivity() { platform::DeleteFile(ActivityFilePath()); }

}  // namespace quelm
