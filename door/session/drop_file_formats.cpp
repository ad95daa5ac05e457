#include "door/session/drop_file_formats.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <utility>
#include <vector>

#include "door/session/door32.h"
#include "door/session/drop_file_lines.h"

namespace quelm {

namespace {

// What the caller's record holds that a text drop file may not say: a
// screen of 25 rows pages at 24, and the first date format and language.
constexpr uint16_t kPageLength = 24;
constexpr uint8_t kDateFormat = 1;
constexpr uint8_t kLanguage = 1;
constexpr uint8_t kStatusPage = 1;
// A speed for a remote caller whose host wrote none: the record takes 0 for
// a local session, and a telnet host has no modem speed to give.
constexpr uint16_t kSpeedNotGiven = 38400;
constexpr int64_t kSecondsPerMinute = 60;
// Figures beyond this are held here: far past anything a record takes, and
// safe to add to or multiply by 60.
constexpr int64_t kLargestFigure = int64_t{1} << 52;

int64_t Held(int64_t value, int64_t least, int64_t most) { return std::clamp(value, least, most); }

// The lines of a text file, up to the most the format reads.
std::vector<std::string_view> Lines(std::string_view bytes, size_t most) {
  return DropFileTextLines(bytes.substr(0, kTextDropFileMaxBytes), most);
}

DropFileParse Bad(size_t line, bool missing = false) {
  DropFileParse parse;
  parse.bad_line = line;
  parse.missing = missing;
  return parse;
}

// A line by its number as the format's description counts (from 1); empty
// past the end of a file that may stop early.
struct NumberedLines {
  const std::vector<std::string_view>& lines;
  std::string_view operator()(size_t number) const {
    return number <= lines.size() ? TrimmedDropFileText(lines[number - 1]) : std::string_view{};
  }
};

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// "COM0" (a local session) to "COM<n>", with a colon after it in DOOR.SYS.
std::optional<int64_t> ComPortLine(std::string_view text) {
  if (text.size() < 4 || !EqualIgnoringCase(text.substr(0, 3), "COM")) return std::nullopt;
  text.remove_prefix(3);
  if (text.back() == ':') text.remove_suffix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return DropFileNumber(text);
}

// The number at the start of a line such as "38400 BAUD,N,8,1".
int64_t LeadingNumber(std::string_view text) {
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  return DropFileNumber(text.substr(0, digits)).value_or(0);
}

// --- DOOR32.SYS: its own line reader (door32.h), as it has always been strict.

constexpr std::array<DropFileLineSpec, kDoor32Lines> kDoor32LineSpecs = {{
    {"comm type"},
    {"comm handle"},
    {"baud rate"},
    {"BBS name"},
    {"user record number"},
    {"real name"},
    {"alias"},
    {"security level"},
    {"minutes left"},
    {"emulation"},
    {"node number"},
}};

DropFileParse ParseDoor32File(std::string_view bytes) {
  const Door32Parse parse = ParseDoor32(bytes);
  if (!parse.info) return Bad(static_cast<size_t>(parse.bad_line), parse.missing);
  DropFileParse result;
  result.caller = Door32Caller(*parse.info);
  return result;
}

// --- DOOR.SYS: 52 lines, of which older hosts write the first 31.

constexpr std::array<DropFileLineSpec, 52> kDoorSysLineSpecs = {{
    {"COM port"},
    {"speed"},
    {"data bits"},
    {"node number"},
    {"DTE speed"},
    {"screen display"},
    {"printer"},
    {"page bell"},
    {"caller alarm"},
    {"caller's name"},
    {"calling from"},
    {"home phone"},
    {"data phone"},
    {"password", true},
    {"security level"},
    {"total calls"},
    {"last call date"},
    {"seconds left"},
    {"minutes left"},
    {"graphics"},
    {"screen length"},
    {"expert mode"},
    {"conferences"},
    {"conference"},
    {"expiry date"},
    {"user record number"},
    {"default protocol"},
    {"total uploads"},
    {"total downloads"},
    {"daily download KB"},
    {"daily download KB limit"},
    {"birth date"},
    {"user file folder"},
    {"general folder"},
    {"sysop's name"},
    {"alias"},
    {"next event time"},
    {"error-correcting"},
    {"ANSI supported"},
    {"record locking"},
    {"default colour"},
    {"time credits"},
    {"last new-files scan"},
    {"time of this call"},
    {"time of the last call"},
    {"daily file limit"},
    {"files downloaded today"},
    {"total KB uploaded"},
    {"total KB downloaded"},
    {"comment"},
    {"doors opened"},
    {"messages left"},
}};
constexpr size_t kDoorSysLeastLines = 31;

DropFileParse ParseDoorSys(std::string_view bytes) {
  const std::vector<std::string_view> lines = Lines(bytes, kDoorSysLineSpecs.size());
  if (lines.size() < kDoorSysLeastLines) return Bad(lines.size(), true);
  const NumberedLines line{lines};
  DropFileCaller caller;
  const std::optional<int64_t> port = ComPortLine(line(1));
  if (!port) return Bad(0);
  caller.local = *port == 0;
  caller.com_port = *port;
  caller.baud_rate = DropFileNumber(line(2)).value_or(0);
  caller.node = DropFileNumber(line(4)).value_or(0);
  caller.real_name = line(10);
  caller.alias = line(36);
  if (caller.real_name.empty() && caller.alias.empty()) return Bad(9);
  caller.location = line(11);
  // Line 14, the password, is never looked at.
  const std::optional<int64_t> security = DropFileNumber(line(15));
  if (!security) return Bad(14);
  caller.security_level = *security;
  // The minutes line where it is a number, otherwise the seconds.
  caller.minutes_left = DropFileNumber(line(19));
  if (!caller.minutes_left) {
    caller.seconds_left = DropFileNumber(line(18));
    if (!caller.seconds_left) return Bad(18);
  }
  const std::string_view graphics = line(20);
  caller.rip = EqualIgnoringCase(graphics, "RIP");
  caller.ansi = caller.rip || EqualIgnoringCase(graphics, "GR");
  caller.page_length = DropFileNumber(line(21)).value_or(0);
  caller.user_record = DropFileNumber(line(26)).value_or(0);
  DropFileParse parse;
  parse.caller = std::move(caller);
  return parse;
}

// --- CHAIN.TXT: about 32 lines; the door reads as far as the COM port.

constexpr std::array<DropFileLineSpec, 32> kChainLineSpecs = {{
    {"user number"},
    {"alias"},
    {"real name"},
    {"call sign"},
    {"age"},
    {"sex"},
    {"gold"},
    {"last call date"},
    {"screen width"},
    {"screen length"},
    {"security level"},
    {"sysop"},
    {"co-sysop"},
    {"ANSI"},
    {"remote"},
    {"seconds left"},
    {"text files folder"},
    {"data folder"},
    {"log file"},
    {"speed"},
    {"COM port"},
    {"BBS name"},
    {"sysop's name"},
    {"logon time"},
    {"seconds on this call"},
    {"KB uploaded"},
    {"files uploaded"},
    {"KB downloaded"},
    {"files downloaded"},
    {"framing"},
    {"DTE speed"},
    {"node number"},
}};
constexpr size_t kChainLeastLines = 21;

DropFileParse ParseChainTxt(std::string_view bytes) {
  const std::vector<std::string_view> lines = Lines(bytes, kChainLineSpecs.size());
  if (lines.size() < kChainLeastLines) return Bad(lines.size(), true);
  const NumberedLines line{lines};
  DropFileCaller caller;
  caller.user_record = DropFileNumber(line(1)).value_or(0);
  caller.alias = line(2);
  caller.real_name = line(3);
  if (caller.real_name.empty() && caller.alias.empty()) return Bad(1);
  caller.page_length = DropFileNumber(line(10)).value_or(0);
  const std::optional<int64_t> security = DropFileNumber(line(11));
  if (!security) return Bad(10);
  caller.security_level = *security;
  caller.ansi = DropFileNumber(line(14)).value_or(0) == 1;
  const std::optional<int64_t> remote = DropFileNumber(line(15));
  if (!remote || (*remote != 0 && *remote != 1)) return Bad(14);
  caller.local = *remote == 0;
  caller.seconds_left = DropFileNumber(line(16));
  if (!caller.seconds_left) return Bad(15);
  caller.baud_rate = LeadingNumber(line(20));
  caller.com_port = DropFileNumber(line(21)).value_or(0);
  caller.node = DropFileNumber(line(32)).value_or(0);
  DropFileParse parse;
  parse.caller = std::move(caller);
  return parse;
}

// --- DORINFO1.DEF alone: 13 lines.

constexpr std::array<DropFileLineSpec, 13> kDorInfoLineSpecs = {{
    {"BBS name"},
    {"sysop's first name"},
    {"sysop's last name"},
    {"COM port"},
    {"speed"},
    {"network"},
    {"caller's first name"},
    {"caller's last name"},
    {"calling from"},
    {"graphics"},
    {"security level"},
    {"minutes left"},
    {"FOSSIL"},
}};

DropFileParse ParseDorInfo(std::string_view bytes) {
  const std::vector<std::string_view> lines = Lines(bytes, kDorInfoLineSpecs.size());
  if (lines.size() < kDorInfoLineSpecs.size()) return Bad(lines.size(), true);
  const NumberedLines line{lines};
  DropFileCaller caller;
  const std::optional<int64_t> port = ComPortLine(line(4));
  if (!port) return Bad(3);
  caller.local = *port == 0;
  caller.com_port = *port;
  caller.baud_rate = LeadingNumber(line(5));
  std::string name(line(7));
  if (name.empty()) return Bad(6);
  if (!line(8).empty()) name += " " + std::string(line(8));
  caller.real_name = std::move(name);
  caller.location = line(9);
  // 0 plain, 1 ANSI, 2 AVATAR; some hosts write 3 for ANSI with AVATAR.
  const int64_t graphics = DropFileNumber(line(10)).value_or(0);
  caller.ansi = graphics >= 1;
  caller.avatar = graphics >= 2;
  const std::optional<int64_t> security = DropFileNumber(line(11));
  if (!security) return Bad(10);
  caller.security_level = *security;
  caller.minutes_left = DropFileNumber(line(12));
  if (!caller.minutes_left) return Bad(11);
  DropFileParse parse;
  parse.caller = std::move(caller);
  return parse;
}

// A row as it is written, naming its lines and its reader; kTable below
// lays the rows out as DropFileFormatRow, which holds no pointers. Read only
// while compiling.
struct RowSource {
  DropFileFormat format;
  std::string_view name;
  bool numbered = false;
  std::string_view variable = {};
  std::string_view where = {};
  std::span<const DropFileLineSpec> lines = {};
  size_t least_lines = 0;
  DropFileParse (*parse)(std::string_view bytes) = nullptr;
  std::optional<size_t> line_named = std::nullopt;
  std::string_view local_session = {};
  bool written_back = false;
  std::string_view write_back = {};
};

constexpr std::array<RowSource, kDropFileFormats> kRowSources = {{
    {
        .format = DropFileFormat::kExitInfo,
        .name = "EXITINFO.BBS",
        .where = "the current folder (on a single-line system, the system folder), with DORINFO1.DEF for the COM port "
                 "and CONFIG.RA",
        .local_session = "baud rate 0",
        .written_back = true,
        .write_back = "the record is written back over the start of the file at the end and before external "
                      "programs, and read again after them",
    },
    {
        .format = DropFileFormat::kDoor32,
        .name = "DOOR32.SYS",
        .variable = "DOOR32",
        .where = "as DOOR32 names it, else the current folder",
        .lines = kDoor32LineSpecs,
        .least_lines = kDoor32Lines,
        .parse = ParseDoor32File,
        .line_named = 1,
        .local_session = "comm type 0 on line 1",
        .write_back = "never written",
    },
    {
        .format = DropFileFormat::kDoorSys,
        .name = "DOOR.SYS",
        .where = "the current folder",
        .lines = kDoorSysLineSpecs,
        .least_lines = kDoorSysLeastLines,
        .parse = ParseDoorSys,
        .local_session = "COM0: on line 1",
        .write_back = "never written",
    },
    {
        .format = DropFileFormat::kChainTxt,
        .name = "CHAIN.TXT",
        .where = "the current folder",
        .lines = kChainLineSpecs,
        .least_lines = kChainLeastLines,
        .parse = ParseChainTxt,
        .local_session = "0 on line 15 (remote)",
        .write_back = "never written",
    },
    {
        .format = DropFileFormat::kDorInfo,
        .name = "DORINFO1.DEF",
        .numbered = true,
        .where = "the current folder: DORINFO1.DEF, else DORINFO<n>.DEF of the lowest node n",
        .lines = kDorInfoLineSpecs,
        .least_lines = kDorInfoLineSpecs.size(),
        .parse = ParseDorInfo,
        .local_session = "COM0 on line 4",
        .write_back = "never written",
    },
}};

constexpr size_t kAllLines = [] {
  size_t count = 0;
  for (const RowSource& row : kRowSources) count += row.lines.size();
  return count;
}();

// The rows, and every text format's lines one after another.
struct Table {
  std::array<DropFileFormatRow, kDropFileFormats> rows;
  std::array<DropFileLineSpec, kAllLines> lines;
};

consteval Table PackRows() {
  Table table{};
  size_t line = 0;
  for (size_t i = 0; i < kDropFileFormats; ++i) {
    const RowSource& source = kRowSources[i];
    DropFileFormatRow& row = table.rows[i];
    row.format = source.format;
    row.name = decltype(row.name)(source.name);
    row.numbered = source.numbered;
    row.variable = decltype(row.variable)(source.variable);
    row.where = decltype(row.where)(source.where);
    row.lines = {.first = static_cast<uint16_t>(line), .count = static_cast<uint16_t>(source.lines.size())};
    for (const DropFileLineSpec& spec : source.lines) table.lines[line++] = spec;
    row.least_lines = source.least_lines;
    row.parse = {.format = source.format, .present = source.parse != nullptr};
    row.line_named = source.line_named;
    row.local_session = decltype(row.local_session)(source.local_session);
    row.written_back = source.written_back;
    row.write_back = decltype(row.write_back)(source.write_back);
  }
  return table;
}

constexpr Table kTable = PackRows();
constexpr const std::array<DropFileFormatRow, kDropFileFormats>& kRows = kTable.rows;

// Row kRow's reader, called directly: no address of a reader is stored.
template <size_t kRow>
DropFileParse ParseAsRow(std::string_view bytes) {
  constexpr DropFileParse (*parse)(std::string_view) = kRowSources[kRow].parse;
  if constexpr (parse == nullptr) {
    return {};
  } else {
    return parse(bytes);
  }
}

// The reader of the row given, one comparison per row.
template <size_t... kRow>
DropFileParse ParseAs(size_t row, std::string_view bytes, std::index_sequence<kRow...>) {
  DropFileParse parse;
  (void)((row == kRow && (parse = ParseAsRow<kRow>(bytes), true)) || ...);
  return parse;
}

}  // namespace

std::span<const DropFileLineSpec> DropFileLines::Lines() const {
  return std::span<const DropFileLineSpec>(kTable.lines).subspan(first, count);
}

DropFileParse DropFileParser::operator()(std::string_view bytes) const {
  return ParseAs(static_cast<size_t>(format), bytes, std::make_index_sequence<kDropFileFormats>());
}

std::span<const DropFileFormatRow> DropFileFormats() { return kRows; }

const DropFileFormatRow& FormatRow(DropFileFormat format) { return kRows[static_cast<size_t>(format)]; }

std::optional<DropFileFormat> FormatOfName(std::string_view name, uint8_t* node) {
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  for (const DropFileFormatRow& row : kRows) {
    if (EqualIgnoringCase(name, row.name)) {
      if (node && row.numbered) *node = 1;
      return row.format;
    }
    if (!row.numbered) continue;
    // DORINFO<n>.DEF: the row's name with its digit as any node number.
    const std::string_view row_name = row.name;
    const size_t digit = row_name.find_first_of("0123456789");
    const std::string_view before = row_name.substr(0, digit);
    const std::string_view after = row_name.substr(digit + 1);
    if (name.size() <= before.size() + after.size() || !EqualIgnoringCase(name.substr(0, before.size()), before) ||
        !EqualIgnoringCase(name.substr(name.size() - after.size()), after)) {
      continue;
    }
    const std::string_view number = name.substr(before.size(), name.size() - before.size() - after.size());
    if (number.size() > 3 || number.front() == '0' ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    const int64_t value = DropFileNumber(number).value_or(0);
    if (value < 1 || value > UINT8_MAX) continue;
    if (node) *node = static_cast<uint8_t>(value);
    return row.format;
  }
  return std::nullopt;
}

std::string DropFileErrorText(const DropFileFormatRow& row, const DropFileParse& parse) {
  const std::string_view line_name =
      parse.bad_line < row.lines.size() ? row.lines[parse.bad_line].name.view() : std::string_view{};
  return "\xFE " + std::string(row.name) + " is damaged: line " + std::to_string(parse.bad_line + 1) + " (" +
         std::string(line_name) + ")" + (parse.missing ? " is missing" : " is not valid");
}

CallerFill FillFromDropFile(const DropFileCaller& caller) {
  CallerFill fill;
  ExitInfoRecord& record = fill.record;
  const int64_t speed = caller.baud_rate <= 0 ? kSpeedNotGiven : std::min<int64_t>(caller.baud_rate, UINT16_MAX);
  record.SetBaudRate(caller.local ? 0 : static_cast<uint16_t>(speed));
  // Hosts that run without real names write the alias in both lines, or
  // leave one of them empty.
  record.SetCallerName(caller.real_name.empty() ? caller.alias : caller.real_name);
  record.SetCallerHandle(caller.alias.empty() ? caller.real_name : caller.alias);
  record.SetCallerLocation(caller.location);
  record.SetSecurityLevel(static_cast<uint16_t>(Held(caller.security_level, 0, UINT16_MAX)));
  // A text drop file's 99999 and the like mean "unlimited": the clock's
  // most, since it takes more than that for a count gone below zero. A
  // figure at or below zero still lets the door say goodbye.
  const int64_t minutes = caller.minutes_left
                              ? Held(*caller.minutes_left, INT32_MIN, INT32_MAX)
                              : Held(caller.seconds_left.value_or(0), INT32_MIN, INT32_MAX) / kSecondsPerMinute;
  record.SetTimeLeft(static_cast<uint16_t>(Held(minutes, 1, kMostTimeLeft)));
  // The caller's record counts users from 0.
  record.SetUserRecordNumber(static_cast<int16_t>(Held(caller.user_record - 1, 0, INT16_MAX)));
  record.SetUserFlags1(caller.ansi || caller.avatar || caller.rip ? ExitInfoRecord::kAnsiFlag : 0);
  record.SetUserFlags2(caller.avatar ? ExitInfoRecord::kAvatarFlag : 0);
  record.SetRipMode(caller.rip);
  record.SetPageLength(caller.page_length > 0 ? static_cast<uint16_t>(Held(caller.page_length, 1, UINT8_MAX))
                                              : kPageLength);
  record.SetDateFormat(kDateFormat);
  record.SetLanguageNumber(kLanguage);
  record.SetStatusPage(kStatusPage);
  fill.node = static_cast<uint8_t>(caller.node <= 0 ? 1 : Held(caller.node, 1, UINT8_MAX));
  // A remote caller whose file names no port is on COM1, as DOOR32.SYS
  // always is: the sysop names its line with FOSSIL_COM1.
  fill.com_port =
      caller.local ? 0 : static_cast<uint8_t>(caller.com_port <= 0 ? 1 : Held(caller.com_port, 1, UINT8_MAX));
  if (!caller.local && caller.names_handle && caller.comm_handle >= 0) {
    fill.line = "fd:" + std::to_string(caller.comm_handle) + (caller.telnet ? ",telnet" : "");
  }
  return fill;
}

std::string_view TrimmedDropFileText(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<int64_t> DropFileNumber(std::string_view text) {
  text = TrimmedDropFileText(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // A decimal part is dropped: CHAIN.TXT's seconds may carry one.
  if (const size_t point = text.find('.'); point != std::string_view::npos) {
    const std::string_view decimals = text.substr(point + 1);
    if (!std::all_of(decimals.begin(), decimals.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    text = text.substr(0, point);
  }
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = std::min(value * 10 + (c - '0'), kLargestFigure);
  }
  return negative ? -value : value;
}

}  // namespace quelm
