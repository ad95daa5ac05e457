/*
 * Turns a set of options into the files a BBS leaves for a door, and writes them to one folder.
 * MakeDemoBbs drives the work: it makes the folder's path absolute, derives a second spelling of
 * it for use inside the files, collects byte strings from the builder functions and passes them to
 * WriteFile. The drop_file option picks the path taken: kExitInfo yields the full RemoteAccess
 * set, while another format yields a single text file and an early return. The builders touch no
 * disk and share nothing but the constants, so one can be called alone. DemoDropFilePath and
 * DemoBbsEnvironment create nothing; they tell the caller where the drop file lies and which
 * variables to set.
 */
#include "tools/demo_bbs.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "door/core/record.h"
#include "platform/dos_files.h"

namespace quelm {

namespace {

// Indexed by DemoFile, so the order here must be the order of that enum. The array's size comes
// from kCount: a value added to the enum without a name here still compiles, but leaves a null
// pointer for DemoFileName to read.
constexpr std::array<const char*, static_cast<size_t>(DemoFile::kCount)> kFileNames = {
    "CONFIG.RA", "MODEM.RA", "LIMITS.RA", "LANGUAGE.RA", "ENGLISH.RAL", "EXITINFO.BBS", "DORINFO1.DEF", "USERON.BBS"};

// A record of LANGUAGE.RA.
class LanguageRecord : public ByteImage<466> {
 public:
  void SetName(std::string_view value) { SetText(0, 20, value); }
  void SetPromptFile(std::string_view value) { SetText(22, 60, value); }
  void SetTextDirectory(std::string_view value) { SetText(144, 60, value); }
};

// One row of the LIMITS.RA table. The kilobytes are a base figure, from which DemoLimits derives a
// different limit for each speed.
struct SecurityLevel {
  uint16_t level;
  uint16_t minutes;
  uint16_t kilobytes;
};
// The caller's record as every format carries it.
constexpr uint16_t kUserRecord = 3;
// These figures go into more than one format (the calls, for instance, into both EXITINFO.BBS and
// DOOR.SYS), so they are named once here to keep the formats telling the same story about the
// caller.
constexpr uint16_t kCallerCalls = 42;
constexpr uint16_t kMessagesPosted = 7;
constexpr uint16_t kPageLength = 24;
// The same 500 as the row for level 20 in kSecurityLevels, which is the default caller's level.
// The two are not tied: another security_level in the options leaves this figure as it is.
constexpr uint16_t kDownloadLimitK = 500;
constexpr const char* kBbsName = "Quelm Demo BBS";
// Held in two parts because DORINFO gives the first and last name a line each, while DOOR.SYS and
// CHAIN.TXT take them joined by SysopName.
constexpr const char* kSysopFirstName = "Demo";
constexpr const char* kSysopLastName = "Sysop";

// Indexed by DemoDropFile, in the order of that enum. DemoDropFileNamed turns a position in this
// table straight back into an enum value, so a changed order here would select the wrong format.
constexpr std::array<const char*, static_cast<size_t>(DemoDropFile::kCount)> kFormatNames = {
    "exitinfo", "door32", "doorsys", "chain", "dorinfo"};

constexpr SecurityLevel kSecurityLevels[] = {{10, 30, 100}, {20, 60, 500}, {100, 120, 2000}, {32000, 999, 9999}};

// The string serves as a byte container: it is built from iterators, so zero bytes inside a record
// are kept and the length stays that of the whole image.
template <size_t N>
std::string ImageBytes(const ByteImage<N>& image) {
  return std::string(image.bytes().begin(), image.bytes().end());
}

std::string LowerCase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// The folder as the configuration spells it, with a trailing separator.
std::string SystemDirectory(const std::string& directory, const DemoBbsOptions& options) {
  // Trailing slashes go first, so that "/srv/bbs" and "/srv/bbs/" give the same result; the size
  // test keeps a bare "/" from being emptied. The one separator added at the end matters to
  // callers: they append names directly, and some read the last character to learn which separator
  // is in use.
  std::string path = directory;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return options.host_paths ? path + "/" : platform::DosPath(path) + "\\";
}

std::string SysopName() { return std::string(kSysopFirstName) + " " + kSysopLastName; }

// Lines as a DOS-era host writes them, each ending in CR LF.
std::string CrLfLines(std::span<const std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string YesNo(bool yes) { return yes ? "Y" : "N"; }

// The file's name in the folder: DORINFO<node>.DEF for a host that numbers
// it by node.
std::string DropFileName(const DemoBbsOptions& options) {
  std::string name;
  switch (options.drop_file) {
    // Returns at once because DemoFileName applies the lower-case option itself; the other cases
    // fall through to the conversion at the end.
    case DemoDropFile::kExitInfo: return DemoFileName(DemoFile::kExitInfo, options.lower_case_names);
    case DemoDropFile::kDoor32: name = "DOOR32.SYS"; break;
    case DemoDropFile::kDoorSys: name = "DOOR.SYS"; break;
    case DemoDropFile::kChain: name = "CHAIN.TXT"; break;
    case DemoDropFile::kDorInfo:
    case DemoDropFile::kCount: name = "DORINFO" + std::to_string(options.caller_node) + ".DEF"; break;
  }
  return options.lower_case_names ? LowerCase(name) : name;
}

// Asked by MakeDemoBbs for the files of the RemoteAccess set. A single drop file of another format
// and the files for control codes are written without consulting leave_out.
bool Left(const DemoBbsOptions& options, DemoFile file) {
  return std::find(options.leave_out.begin(), options.leave_out.end(), file) != options.leave_out.end();
}

// The steps run as a chain: each goes ahead only while the result is still kNoError, so the code
// reported is that of the first step that failed. The result of Close counts too, and a file that
// cannot be closed properly is reported as not written. The message names the host path, not its
// DOS form, and error may be null.
bool WriteFile(const std::string& path, const std::string& bytes, std::string* error) {
  platform::DosFile file;
  int result = file.Create(platform::DosPath(path), platform::file_mode::kReadWriteDenyAll);
  if (result == platform::kNoError) result = file.Write(bytes.data(), bytes.size());
  if (result == platform::kNoError) result = file.Close();
  if (result != platform::kNoError && error != nullptr) {
    *error = "cannot write " + path + " (DOS error " + std::to_string(result) + ")";
  }
  return result == platform::kNoError;
}

// The index word whose position v - v div 256 is the given byte position.
uint16_t IndexWord(size_t position) {
  // Searching upward from the position itself is enough, since v - v div 256 is never more than v.
  // Position 255 gives 255, but for position 256 the word 256 yields only 255, so the search goes
  // on to 257, where 257 - 1 = 256. The largest position that fits in 16 bits is 65280, from 65535
  // - 255.
  size_t word = position;
  while (word - word / 256 < position) ++word;
  return static_cast<uint16_t>(word);
}

// Low byte first: 73 is stored as the bytes 73 and 0, and 257 as 1 and 1. Both places must already
// exist in the string, as nothing here makes it longer.
void PutWord(std::string& bytes, size_t position, uint16_t word) {
  bytes[position] = static_cast<char>(word & 0xFF);
  bytes[position + 1] = static_cast<char>(word >> 8);
}

}  // namespace

// The value must name a real file: kCount is one past the end of the table.
std::string DemoFileName(DemoFile file, bool lower_case) {
  std::string name = kFileNames[static_cast<size_t>(file)];
  if (lower_case)
    std::transform(name.begin(), name.end(), name.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

std::string_view DemoDropFileName(DemoDropFile format) { return kFormatNames[static_cast<size_t>(format)]; }

// The match is exact, case included: "doorsys" is found, while "DOORSYS" gives nullopt, as does an
// unknown name.
std::optional<DemoDropFile> DemoDropFileNamed(std::string_view name) {
  for (size_t i = 0; i < kFormatNames.size(); ++i) {
    if (name == kFormatNames[i]) return static_cast<DemoDropFile>(i);
  }
  return std::nullopt;
}

std::string DemoDropFileChoices() {
  std::string choices;
  for (size_t i = 0; i < kFormatNames.size(); ++i) {
    // The word before the last name differs from the others, which gives "exitinfo, door32,
    // doorsys, chain or dorinfo".
    if (i > 0) choices += i + 1 == kFormatNames.size() ? " or " : ", ";
    choices += kFormatNames[i];
  }
  return choices;
}

// A relative folder is resolved against the current directory. Normalising keeps a trailing slash,
// so it is removed before the name is joined on: "bbs/" seen from "/srv" becomes
// "/srv/bbs/EXITINFO.BBS" with the default options.
std::string DemoDropFilePath(const std::string& folder, const DemoBbsOptions& options) {
  std::error_code ignored;
  std::string directory = std::filesystem::absolute(folder, ignored).lexically_normal().string();
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  return directory + "/" + DropFileName(options);
}

// Dates, times and counts are fixed rather than taken from the clock, so equal options give an
// equal record and a test can compare against known values.
ExitInfoRecord DemoExitInfo(const DemoBbsOptions& options) {
  ExitInfoRecord record;
  // A rate of 0 is what marks the session as local, so the baud_rate option has no effect unless
  // remote is set.
  record.SetBaudRate(options.remote ? options.baud_rate : 0);
  record.SetSystemCalls(1234);
  record.SetLastCaller("Previous Caller");
  record.SetCallerName(options.caller_name);
  record.SetCallerLocation(options.caller_location);
  record.SetCallerAddress1("1 Main Street");
  record.SetCallerHandle(options.caller_handle);
  record.SetCallerComment("A caller of the demo BBS");
  record.SetDataPhone("555-0100");
  record.SetVoicePhone("555-0199");
  record.SetLastCallTime("21:30");
  record.SetLastCallDate("12-21-26");
  // Avatar comes on top of ANSI rather than in place of it: kAnsi sets the first flag alone,
  // kAvatar sets both, and kPlain leaves both clear.
  record.SetUserFlags1(options.terminal != DemoTerminal::kPlain ? ExitInfoRecord::kAnsiFlag : 0);
  record.SetUserFlags2(options.terminal == DemoTerminal::kAvatar ? ExitInfoRecord::kAvatarFlag : 0);
  record.SetSecurityLevel(options.security_level);
  record.SetCallerCalls(kCallerCalls);
  record.SetMessagesPosted(kMessagesPosted);
  record.SetMinutesUsedToday(options.minutes_used_today);
  record.SetPageLength(kPageLength);
  record.SetFirstCallDate("01-01-26");
  record.SetBirthDate("06-15-80");
  record.SetLanguageNumber(options.language_number);
  record.SetDateFormat(2);
  record.SetProtocolLetter('Z');
  record.SetSex(0);
  record.SetTimeLeft(options.time_left);
  record.SetUserRecordNumber(kUserRecord);
  record.SetDownloadLimitK(kDownloadLimitK);
  record.SetStatusPage(options.status_page);
  return record;
}

// Expects system_directory to end in its separator, as SystemDirectory returns it, because the
// names are appended directly. The same options must have produced it: the separator behind TEXT
// and MSGBASE is chosen from host_paths here, and would otherwise differ from those in the rest of
// the path.
ConfigRaImage DemoConfig(const std::string& system_directory, const DemoBbsOptions& options) {
  ConfigRaImage config;
  config.SetVersion(options.config_version);
  for (int day = 0; day < 7; ++day) {
    config.SetPagingStart(day, "08:00");
    config.SetPagingEnd(day, "22:00");
  }
  const char separator = options.host_paths ? '/' : '\\';
  config.SetTextFileDirectory(system_directory + "TEXT" + separator);
  config.SetMessageBaseDirectory(system_directory + "MSGBASE" + separator);
  config.SetSystemDirectory(system_directory);
  config.SetLogFile(system_directory + "RA.LOG");
  config.SetDirectVideo(1);
  config.SetSnowCheck(0);
  config.SetDosCommandsInText(0);
  config.SetStatusLineForeground(0);
  config.SetStatusLineBackground(7);
  config.SetChatRequestForeground(15);
  config.SetChatRequestBackground(4);
  config.SetMultiLine(options.multi_line ? 1 : 0);
  config.SetLogStyle(0);
  // Alt-F1 in the demo: a command in the sysop's terminal, and back.
  config.SetSysopMacro(1, "*C -c \"echo Hello from the sysop of the demo BBS;sleep 2\"");
  config.SetShellCommandChoice(0);
  config.SetNodeMessageDirectory(system_directory);
  return config;
}

ModemRaImage DemoModem() {
  ModemRaImage modem;
  modem.SetSendBreak(false);
  modem.SetErrorFreeText("ARQ");
  return modem;
}

std::string DemoLimits() {
  std::string bytes;
  // The records follow one another with no header or count, so the file's length alone tells how
  // many levels it holds.
  for (const SecurityLevel& level : kSecurityLevels) {
    LimitsRecord record;
    record.SetLevel(level.level);
    record.SetTimeLimit(level.minutes);
    // Each column its own figure, so that the column chosen shows.
    uint16_t column = 0;
    // For level 20, with its base of 500, the speeds in their order get 500, 510, 520 and so on.
    // The two calls after the loop give 700 for 38400 and 800 for speed 0, the rate of a local
    // session.
    for (uint16_t speed : LimitsRecord::kSpeeds) {
      record.SetDownloadLimit(speed, static_cast<uint16_t>(level.kilobytes + 10 * column++));
    }
    record.SetDownloadLimit(38400, static_cast<uint16_t>(level.kilobytes + 200));
    record.SetDownloadLimit(0, static_cast<uint16_t>(level.kilobytes + 300));
    bytes += ImageBytes(record);
  }
  return bytes;
}

// The last character of system_directory is reused as the separator behind TEXT, so this needs no
// options to know the spelling; the string must therefore not be empty.
std::string DemoLanguage(const std::string& system_directory) {
  LanguageRecord record;
  record.SetName("English");
  record.SetPromptFile(system_directory + "ENGLISH.RAL");
  record.SetTextDirectory(system_directory + "TEXT" + system_directory.back());
  return ImageBytes(record);
}

std::string DemoDorInfo(const DemoBbsOptions& options) {
  const std::string name = options.caller_name;
  // The split is at the first space: "One Two Three" becomes "One" and "Two Three". Without a
  // space the whole name is the first name and the last name's line stays empty, which still keeps
  // the later lines in their places.
  const size_t space = name.find(' ');
  const std::string first = name.substr(0, space);
  const std::string last = space == std::string::npos ? std::string() : name.substr(space + 1);
  const std::string graphics = options.terminal == DemoTerminal::kPlain    ? "0"
                               : options.terminal == DemoTerminal::kAvatar ? "2"
                                                                           : "1";
  const std::string lines[] = {kBbsName,
                               kSysopFirstName,
                               kSysopLastName,
                               options.remote ? "COM1" : "COM0",
                               options.remote ? std::to_string(options.baud_rate) + " BAUD,N,8,1" : "0 BAUD,N,8,1",
                               " 0",
                               first,
                               last,
                               options.caller_location,
                               graphics,
                               std::to_string(options.security_level),
                               std::to_string(options.time_left),
                               "-1"};
  return CrLfLines(lines);
}

// The fields carry no labels, so a reader knows them by line number alone. That holds for the
// other text formats here as well: a line added or dropped shifts the meaning of those after it.
std::string DemoDoor32(const DemoBbsOptions& options) {
  // A remote caller's line is the sysop's FOSSIL_COM1, so the handle is -1
  // as hosts whose sysop names the line write it.
  const std::string lines[] = {options.remote ? "2" : "0",
                               options.remote ? "-1" : "0",
                               std::to_string(options.remote ? options.baud_rate : 0),
                               kBbsName,
                               std::to_string(kUserRecord),
                               options.caller_name,
                               options.caller_handle,
                               std::to_string(options.security_level),
                               std::to_string(options.time_left),
                               std::to_string(static_cast<int>(options.terminal == DemoTerminal::kPlain    ? 0
                                                               : options.terminal == DemoTerminal::kAvatar ? 2
                                                                                                           : 1)),
                               std::to_string(options.caller_node)};
  return CrLfLines(lines);
}

std::string DemoDoorSys(const std::string& system_directory, const DemoBbsOptions& options) {
  // The speed fills two lines of this format. With 38400 both say 38400 for a remote caller, and
  // both say 0 for a local one.
  const std::string speed = std::to_string(options.remote ? options.baud_rate : 0);
  const bool ansi = options.terminal != DemoTerminal::kPlain;
  const std::string lines[] = {options.remote ? "COM1:" : "COM0:",
                               speed,
                               "8",
                               std::to_string(options.caller_node),
                               speed,
                               "Y",
                               "N",
                               "Y",
                               "Y",
                               options.caller_name,
                               options.caller_location,
                               "555-0199",
                               "555-0100",
                               "DEMOPASS",
                               std::to_string(options.security_level),
                               std::to_string(kCallerCalls),
                               "12/21/26",
                               std::to_string(options.time_left * 60),
                               std::to_string(options.time_left),
                               ansi ? "GR" : "NG",
                               std::to_string(kPageLength),
                               "N",
                               "1",
                               "1",
                               "12/31/27",
                               std::to_string(kUserRecord),
                               "Z",
                               "0",
                               "0",
                               "0",
                               std::to_string(kDownloadLimitK),
                               "06/15/80",
                               system_directory,
                               system_directory,
                               SysopName(),
                               options.caller_handle,
                               "00:00",
                               YesNo(options.remote),
                               YesNo(ansi),
                               "Y",
                               "7",
                               "0",
                               "12/21/26",
                               "22:00",
                               "21:30",
                               "0",
                               "0",
                               "0",
                               "0",
                               "A caller of the demo BBS",
                               "0",
                               std::to_string(kMessagesPosted)};
  // Guards the number of lines, as one too few or too many would shift the fields. It cannot
  // notice two lines that have changed places.
  static_assert(std::size(lines) == 52);
  return CrLfLines(lines);
}

std::string DemoChain(const std::string& system_directory, const DemoBbsOptions& options) {
  const std::string speed = std::to_string(options.remote ? options.baud_rate : 0);
  const std::string lines[] = {std::to_string(kUserRecord),
                               options.caller_handle,
                               options.caller_name,
                               "",
                               "46",
                               "M",
                               "0",
                               "12/21/26",
                               "80",
                               std::to_string(kPageLength),
                               std::to_string(options.security_level),
                               "0",
                               "0",
                               options.terminal != DemoTerminal::kPlain ? "1" : "0",
                               options.remote ? "1" : "0",
                               std::to_string(options.time_left * 60) + ".00",
                               system_directory,
                               system_directory,
                               "DEMO.LOG",
                               speed,
                               options.remote ? "1" : "0",
                               kBbsName,
                               SysopName(),
                               "79200",
                               "0",
                               "0",
                               "0",
                               "0",
                               "0",
                               "8N1",
                               speed,
                               std::to_string(options.caller_node)};
  static_assert(std::size(lines) == 32);
  return CrLfLines(lines);
}

// Two records back to back, the caller of this session first. The second gives lists of users and
// messages between nodes somebody else to show, on the node after the caller's.
std::string DemoUserOn(const DemoBbsOptions& options) {
  OnlineRecord caller;
  caller.SetOnlineName(options.caller_name);
  caller.SetOnlineHandle(options.caller_handle);
  caller.SetOnlineNode(options.caller_node);
  caller.SetOnlineLocation(options.caller_location);
  // The status text set next belongs with this status value; the other caller has status 0 and is
  // given no text.
  caller.SetOnlineStatus(OnlineRecord::kStatusText);
  caller.SetOnlineStatusText("Door");
  OnlineRecord other;
  other.SetOnlineName("Other Caller");
  other.SetOnlineHandle("Other");
  other.SetOnlineNode(static_cast<uint8_t>(options.caller_node + 1));
  other.SetOnlineLocation("Shelbyville");
  other.SetOnlineStatus(0);
  return ImageBytes(caller) + ImageBytes(other);
}

// The range 5 to 42 spans 38 numbers but holds 30 messages. The count thus differs from both the
// highest number and the size of the range, so a mix-up of the three shows.
MessageInfoRecord DemoMessageInfo() {
  MessageInfoRecord record;
  record.SetLowestMessage(5);
  record.SetHighestMessage(42);
  record.SetMessageCount(30);
  return record;
}

// The records are zero bytes throughout. The number of users must not be negative, since the
// product is converted to an unsigned size.
std::string DemoUsers(int users) { return std::string(static_cast<size_t>(users * kUserRecordSize), '\0'); }

std::string DemoGroups(std::span<const std::string> names) {
  std::string bytes;
  uint16_t number = 0;
  for (const std::string& name : names) {
    GroupRecord record;
    // The number is raised before it is stored, so groups count from 1: "Utilities" is 1 and
    // "Games" is 2. No names give an empty file.
    record.SetU16(0, ++number);
    record.SetName(name);
    bytes += ImageBytes(record);
  }
  return bytes;
}

std::vector<std::string> DemoFileGroups() { return {"Utilities", "Games", "Text files"}; }

std::vector<std::string> DemoMessageGroups() { return {"Local areas", "Network areas"}; }

// The numbers have gaps on purpose of the format: PromptFileBytes fills in those between. The
// highest, 73, decides the length of the index.
std::vector<DemoPrompt> DemoPrompts() {
  return {
      {1, 0, "Y Yes", false},
      {2, 0, "N No", false},
      {40, 0, "minutes", false},
      {65, 12, "WARNING -- Time remaining:", false},
      {68, 14, "YN= Continue? [Yes/no/=]", true},
      {71, 14, "Sysop chat mode ended", false},
      {72, 11, "The sysop has gone to DOS, please wait ...", false},
      {73, 11, "The sysop is back.", false},
  };
}

// Lays out the file as an index of 16-bit words followed by the prompts' bytes. Word 0 holds the
// highest number and word n the place of prompt n, so the demo's 73 prompts need 74 words and the
// first text starts at byte 148.
std::string PromptFileBytes(std::span<const DemoPrompt> prompts) {
  uint16_t count = 0;
  for (const DemoPrompt& prompt : prompts) count = std::max(count, prompt.number);
  std::vector<std::string> records(count + size_t{1});
  for (const DemoPrompt& prompt : prompts) {
    // Number 0 has no place for a text, because its index word holds the count. If a number is
    // given twice, the later prompt replaces the earlier.
    if (prompt.number == 0) continue;
    // The 0xFF marker sits at the end, where it is also a fill byte.
    records[prompt.number] = static_cast<char>(prompt.colour) + prompt.text + (prompt.hot_keys ? "\xFF" : "");
  }
  std::string bytes(2 * (count + size_t{1}), '\0');
  PutWord(bytes, 0, count);
  for (uint16_t n = 1; n <= count; ++n) {
    // An empty entry means the number was not given, since a given prompt has at least its colour
    // byte. It becomes a single zero byte, which lets each number have a place of its own in the
    // file.
    if (records[n].empty()) records[n] = std::string(1, '\0');
    // The size before appending is the position where this record will start, so the word must be
    // put first. In the demo file prompt 66 starts at 255 and gets the word 255, while prompt 67
    // starts at 256 and gets 257.
    PutWord(bytes, 2 * size_t{n}, IndexWord(bytes.size()));
    bytes += records[n];
  }
  return bytes;
}

bool MakeDemoBbs(const std::string& folder, const DemoBbsOptions& options, std::string* error) {
  // The configuration holds full paths.
  std::error_code ignored;
  const std::string directory = std::filesystem::absolute(folder, ignored).lexically_normal().string();
  // Two spellings of one folder are in use from here on: directory is the host path for creating
  // files, and system is the text written inside them.
  const std::string system = SystemDirectory(directory, options);
  // A single drop file needs neither the subfolders nor the configuration, so this branch returns
  // before the check on the path's length.
  if (options.drop_file != DemoDropFile::kExitInfo) {
    std::string text;
    switch (options.drop_file) {
      case DemoDropFile::kDoor32: text = DemoDoor32(options); break;
      case DemoDropFile::kDoorSys: text = DemoDoorSys(system, options); break;
      case DemoDropFile::kChain: text = DemoChain(system, options); break;
      default: text = DemoDorInfo(options); break;
    }
    // The error is ignored here because a folder that could not be made shows up in WriteFile,
    // which then fails to create the file and gives the reason.
    std::filesystem::create_directories(directory, ignored);
    return WriteFile(DemoDropFilePath(directory, options), text, error);
  }
  // The longest path the configuration holds must fit its 60 places.
  const std::string longest = system + "MSGBASE" + system.back();
  // Checked before anything is created, so a refused path leaves the disk untouched.
  if (longest.size() > ConfigRaImage::kPathCapacity) {
    if (error != nullptr) *error = "the folder's path is too long for the BBS's configuration: " + directory;
    return false;
  }
  for (const char* name : {"TEXT", "MSGBASE"}) std::filesystem::create_directories(directory + "/" + name, ignored);
  // The position in this array is cast to DemoFile below to find the name, so the entries must
  // follow the enum's order. The assertion checks their number alone: two swapped entries would
  // compile and be written under each other's names.
  const std::string contents[] = {ImageBytes(DemoConfig(system, options)),
                                  ImageBytes(DemoModem()),
                                  DemoLimits(),
                                  DemoLanguage(system),
                                  PromptFileBytes(DemoPrompts()),
                                  ImageBytes(DemoExitInfo(options)),
                                  DemoDorInfo(options),
                                  DemoUserOn(options)};
  static_assert(std::size(contents) == static_cast<size_t>(DemoFile::kCount));
  for (size_t i = 0; i < std::size(contents); ++i) {
    const auto file = static_cast<DemoFile>(i);
    // A file left out is skipped, not deleted, so a copy from an earlier run in the same folder
    // stays there.
    if (Left(options, file)) continue;
    // The first failure ends the run; files written before it remain.
    if (!WriteFile(directory + "/" + DemoFileName(file, options.lower_case_names), contents[i], error)) return false;
  }
  // The files that control codes read: the message base's in its own folder.
  const std::vector<std::string> file_groups = DemoFileGroups();
  const std::vector<std::string> message_groups = DemoMessageGroups();
  const auto name = [&options](std::string_view dos_name) {
    return options.lower_case_names ? LowerCase(dos_name) : std::string(dos_name);
  };
  // The chain stops at the first file that fails, so *error describes that one. The message
  // summary and the user file go into MSGBASE, the two group files beside the configuration.
  return WriteFile(directory + "/MSGBASE/" + name(kMessageInfoFile), ImageBytes(DemoMessageInfo()), error) &&
         WriteFile(directory + "/MSGBASE/" + name(kUserFile), DemoUsers(3), error) &&
         WriteFile(directory + "/" + name(kFileGroupFile), DemoGroups(file_groups), error) &&
         WriteFile(directory + "/" + name(kMessageGroupFile), DemoGroups(message_groups), error);
}

// Returns the settings without applying them. The folder is given as a host path whatever
// host_paths says, and without a trailing slash: "RA=/srv/bbs".
std::vector<std::string> DemoBbsEnvironment(const std::string& folder, const DemoBbsOptions& options) {
  std::error_code ignored;
  std::string directory = std::filesystem::absolute(folder, ignored).lexically_normal().string();
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  // Only a RemoteAccess set-up has a system folder to name; the other hosts
  // leave their drop file in the door's current folder.
  std::vector<std::string> environment;
  if (options.drop_file == DemoDropFile::kExitInfo) environment.push_back("RA=" + directory);
  // Goes with the COM1 that the drop files name for a remote caller. A local session with another
  // host's format needs neither variable, and the list is then empty.
  if (options.remote) environment.push_back("FOSSIL_COM1=" + options.line);
  return environment;
}

}  // namespace quelm
