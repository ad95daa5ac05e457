/*
 * Turns the bytes of record files and text drop files into a Report: sections of entries with a
 * name, place, value and note, plus a stop text where the file is cut short or refused. TypeOfName
 * picks a type from a file's name, Inspect sends the bytes to the describer for that type, and
 * FormatText or FormatJson prints the finished report. Each value is stored in a form for people
 * and a form for JSON, so the two printers never go back to the bytes. Binary records follow their
 * field tables; text files follow the drop-file table, whose order must agree with the FileType
 * values from kDoor32 on.
 */
#include "tools/inspect.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <span>

#include "door/core/exit_info.h"
#include "door/core/language.h"
#include "door/core/ra_config.h"
#include "door/core/record.h"
#include "door/session/drop_file_formats.h"
#include "door/session/drop_file_lines.h"
#include "door/session/drop_files.h"
#include "platform/cp437.h"

namespace quelm::inspect {
namespace {

// The record files' names; the text formats' come from the drop-file table.
constexpr std::array<std::string_view, static_cast<size_t>(FileType::kDoor32)> kRecordTypeNames = {
    "EXITINFO.BBS", "USERON.BBS", "CONFIG.RA", "MODEM.RA", "LIMITS.RA", "LANGUAGE.RA", "DORINFO1.DEF",
};

// The text formats that have a type of their own, from kDoor32 on: all
// but EXITINFO.BBS (a record) and DORINFO1.DEF (a record file's companion too).
bool OwnType(const DropFileFormatRow& row) { return row.parse && row.format != DropFileFormat::kDorInfo; }

// Counts down through the rows that have a type of their own. For kDoor32 + 2 the index starts at
// 2, two such rows bring it to 0 and the third is the answer. The order of the two tests matters:
// index-- must run only for rows that OwnType accepts, or the skipped rows would shift the result.
// TextFormatType is the inverse and must walk the table the same way.
std::optional<DropFileFormat> TextFormatOf(FileType type) {
  if (type == FileType::kDorInfo) return DropFileFormat::kDorInfo;
  if (type < FileType::kDoor32 || type >= FileType::kCount) return std::nullopt;
  size_t index = static_cast<size_t>(type) - static_cast<size_t>(FileType::kDoor32);
  for (const DropFileFormatRow& row : DropFileFormats()) {
    if (OwnType(row) && index-- == 0) return row.format;
  }
  return std::nullopt;
}

// The lines of DORINFO1.DEF that the door reads: the fourth holds the port.
constexpr size_t kDorInfoLines = 4;
// Counted from one, so the byte's offset is the line's offset + 4 - 1: in a line that starts with
// COM2 it is the 2.
constexpr size_t kComPortColumn = 4;
// The field column: the longest field name, ChatRequestForeground, and a space.
constexpr size_t kNameColumn = 22;

std::string Hex(uint8_t byte) {
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02X", byte);
  return digits;
}

// Text from a file for a person's terminal: PC characters as their glyphs,
// control bytes as \xNN, so that a file's bytes never act on the terminal.
// Backslashes stay as they are: DOS paths are the common text.
std::string Quoted(std::string_view text) {
  std::string shown = "\"";
  for (char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (c == '"') {
      shown += "\\\"";
    } else if (byte < 0x20 || byte == 0x7F) {
      shown += "\\x" + Hex(byte);
    } else if (byte >= 0x80) {
      shown += platform::Cp437Utf8(byte);
    } else {
      shown += c;
    }
  }
  return shown + "\"";
}

std::string JsonString(std::string_view text) {
  std::string json = "\"";
  for (char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      json += "\\u00" + Hex(byte);
    } else if (byte >= 0x80) {
      json += platform::Cp437Utf8(byte);
    } else {
      json += c;
    }
  }
  return json + "\"";
}

// The end is printed inclusive: 10 and 14 give 10..13. The range must hold at least one byte,
// because an end of 0 would wrap around to a huge number; callers make entries and titles only for
// parts that are not empty.
std::string Range(size_t from, size_t to_excluded) {
  return std::to_string(from) + ".." + std::to_string(to_excluded - 1);
}

// A field's name, with the element's index for a field of several.
std::string ElementName(const record::Field& field, size_t index) {
  std::string name(field.name);
  return field.count > 1 ? name + "[" + std::to_string(index) + "]" : name;
}

// A decimal number reads the same on a terminal and in JSON, so one text serves both.
void SetNumber(Entry& entry, long long value) { entry.shown = entry.json = std::to_string(value); }
void SetText(Entry& entry, std::string_view text) {
  entry.shown = Quoted(text);
  entry.json = JsonString(text);
}

// Reads one element of a field from a record image, which must cover the element: nothing here
// checks the length. The note is set only where the raw byte says more than the value shown.
Entry FieldEntry(std::span<const uint8_t> image, const record::Field& field, size_t index) {
  Entry entry;
  entry.name = ElementName(field, index);
  entry.offset = field.ElementOffset(index);
  entry.width = field.ElementWidth();
  const size_t at = entry.offset;
  switch (field.kind) {
    case record::Kind::kU8: SetNumber(entry, record::U8(image, at)); break;
    case record::Kind::kS8: SetNumber(entry, record::S8(image, at)); break;
    case record::Kind::kU16: SetNumber(entry, record::U16(image, at)); break;
    case record::Kind::kS16: SetNumber(entry, record::S16(image, at)); break;
    case record::Kind::kU32: SetNumber(entry, record::U32(image, at)); break;
    case record::Kind::kS32: SetNumber(entry, record::S32(image, at)); break;
    // Any byte but 0 counts as true. A byte above 1 is kept in the note, so 255 shows as true with
    // byte 255 beside it.
    case record::Kind::kFlag: {
      const uint8_t byte = record::U8(image, at);
      entry.shown = entry.json = byte != 0 ? "true" : "false";
      if (byte > 1) entry.note = "byte " + std::to_string(byte);
      break;
    }
    case record::Kind::kChar: {
      const std::string character(1, static_cast<char>(record::U8(image, at)));
      entry.shown = Quoted(character);
      entry.json = JsonString(character);
      break;
    }
    case record::Kind::kText: {
      const std::string text = record::Text(image, at, field.capacity);
      entry.shown = Quoted(text);
      entry.json = JsonString(text);
      // The text's first byte is its length and the characters follow. A length above the capacity
      // is reported next to the text: with 35 places and a length byte of 200, the note says that
      // it was read as 35.
      const uint8_t length = record::U8(image, at);
      if (length > field.capacity) {
        entry.note = "length byte " + std::to_string(length) + ", more than its " + std::to_string(field.capacity) +
                     " places: read as " + std::to_string(field.capacity);
      }
      break;
    }
    case record::Kind::kBytes: {
      const std::string bytes = record::Bytes(image, at, field.capacity);
      // The separator depends on what is already there, so no space leads or trails: bytes 1, 10
      // and 255 give 01 0A FF. The result holds only hex digits and spaces, which is why it can go
      // into JSON quotes without JsonString.
      for (char c : bytes) entry.shown += (entry.shown.empty() ? "" : " ") + Hex(static_cast<uint8_t>(c));
      entry.json = "\"" + entry.shown + "\"";
      break;
    }
  }
  return entry;
}

// An entry without a name marks bytes that no field covers; FormatText prints their range instead,
// and FormatJson prints null for name and value. The range must be inside bytes and not empty. A
// caller's note wins; without one, the bytes are checked for being all zero.
Entry UnknownEntry(std::string_view bytes, size_t from, size_t to_excluded, std::string note = {}) {
  Entry entry;
  entry.offset = from;
  entry.width = to_excluded - from;
  entry.json = "null";
  const std::string_view part = bytes.substr(from, to_excluded - from);
  if (note.empty()) note = std::all_of(part.begin(), part.end(), [](char c) { return c == 0; }) ? "all zero" : "";
  entry.note = std::move(note);
  return entry;
}

// Describes one record of type Record from bytes (its own bytes, possibly
// fewer than the record holds). Returns where it stops inside the record, or
// the empty text when the record is whole.
template <typename Record>
std::string DescribeRecord(std::string_view bytes, Section& section) {
  Record record;
  // Fields are read from this copy, while available remembers how much of it came from the file. A
  // field that reaches beyond available gets no entry, so filler in the copy is never shown as
  // file content.
  record.SetBytes(0, bytes.substr(0, Record::kSize));
  const size_t available = std::min(bytes.size(), Record::kSize);
  size_t described = 0;
  // Covers the gap between the last described byte and end. With described at 10 and end at 14 it
  // adds an entry for 10..13; if the file stops at 12 it adds 10..11 and returns false. Fields
  // that touch leave no gap and add nothing.
  auto unknown_up_to = [&](size_t end) -> bool {
    if (end <= described) return true;
    if (end > available) {
      if (available > described) section.entries.push_back(UnknownEntry(bytes, described, available));
      return false;
    }
    section.entries.push_back(UnknownEntry(bytes, described, end));
    described = end;
    return true;
  };
  // Gaps are found by comparing each start with the end of the element before, so kFields must be
  // in order of offset. The gap check comes before the width check, so that the stop text tells a
  // cut in unknown bytes from a cut inside a field.
  for (const record::Field& field : Record::kFields) {
    for (size_t index = 0; index < field.count; ++index) {
      const size_t start = field.ElementOffset(index);
      const std::string name = ElementName(field, index);
      if (!unknown_up_to(start)) return "in bytes the door does not know; " + name + " and what follows are missing";
      if (start + field.ElementWidth() > available) {
        return "inside " + name + " (bytes " + Range(start, start + field.ElementWidth()) + ")";
      }
      section.entries.push_back(FieldEntry(record.bytes(), field, index));
      described = start + field.ElementWidth();
    }
  }
  // The last field may end before the record does, and that tail is described too. Only when it is
  // whole does the function return the empty text that its callers take as success.
  if (!unknown_up_to(Record::kSize)) return "in bytes the door does not know after the last field";
  return {};
}

// A file of one record: the door reads its first Record::kSize bytes.
template <typename Record>
void DescribeOneRecord(std::string_view bytes, Report& report) {
  Section& section = report.sections.emplace_back();
  const std::string where = DescribeRecord<Record>(bytes, section);
  if (!where.empty()) {
    report.stop = "the file ends at byte " + std::to_string(bytes.size()) + " of the " + std::to_string(Record::kSize) +
                  "-byte record, " + where;
  } else if (bytes.size() > Record::kSize) {
    // Bytes beyond the record do not set stop: the record is whole, and the extra part is only
    // listed.
    section.entries.push_back(UnknownEntry(bytes, Record::kSize, bytes.size(), "after the record: not read"));
  }
}

// A file of records one after the other (one per node, per level ...).
template <typename Record>
void DescribeRecords(std::string_view bytes, Report& report, std::string_view what_the_door_does_with_a_part) {
  // Only the last round can have fewer than kSize bytes, so stop is set at most once. With records
  // of 100 bytes, a file of 250 gives bytes 0..99, 100..199 and 200..249, the last one cut off
  // after 50. Entry offsets start again at 0 in each record, and the title gives the place in the
  // file.
  for (size_t start = 0, index = 0; start < bytes.size(); start += Record::kSize, ++index) {
    Section& section = report.sections.emplace_back();
    const size_t length = std::min(Record::kSize, bytes.size() - start);
    section.title = "record " + std::to_string(index) + " (file bytes " + Range(start, start + length) + ")";
    const std::string where = DescribeRecord<Record>(bytes.substr(start, length), section);
    if (!where.empty()) {
      report.stop = "record " + std::to_string(index) + " is cut off after " + std::to_string(length) + " of its " +
                    std::to_string(Record::kSize) + " bytes, " + where + "; " +
                    std::string(what_the_door_does_with_a_part);
    }
  }
}

// The lines of a DOS text file as the door reads them: CR LF, LF or CR end a
// line, ^Z ends the file.
struct TextLine {
  size_t offset;
  std::string_view text;
};
// The returned texts are views into bytes, so bytes must outlive them. At most most lines are
// returned, and end receives the splitter's stopping place, from which callers list the rest as
// unread.
std::vector<TextLine> TextLines(std::string_view bytes, size_t most, size_t* end) {
  DropFileLineSplitter splitter(most);
  splitter.Scan(bytes);
  std::vector<TextLine> lines;
  for (const DropFileLine& line : splitter.Lines())
    lines.push_back({line.offset, bytes.substr(line.offset, line.length)});
  *end = splitter.End();
  return lines;
}

// Declared ahead because DescribeDorInfo calls it before its definition.
std::optional<std::string> DescribeTextDropFile(const DropFileFormatRow& row, std::string_view bytes, Report& report,
                                                std::string_view title_start);

void DescribeDorInfo(std::string_view bytes, Report& report) {
  // Read alone, where it is the drop file the door starts from; its stop is
  // only a note here, since beside EXITINFO.BBS the door reads four lines.
  Report alone;
  // A refusal goes into the last section's title and not into report.stop. Taking back() is valid
  // even then, because DescribeTextDropFile adds its section of lines whether or not the file is
  // accepted.
  if (const std::optional<std::string> refused =
          DescribeTextDropFile(FormatRow(DropFileFormat::kDorInfo), bytes, alone, "alone: ")) {
    alone.sections.back().title += " (" + *refused + ")";
  }
  for (Section& part : alone.sections) report.sections.push_back(std::move(part));
  // Taken after the sections above are moved in: adding to the vector may move its elements, which
  // would leave an earlier reference dangling.
  Section& section = report.sections.emplace_back();
  section.title = "beside EXITINFO.BBS: the COM port";
  size_t end = 0;
  const std::vector<TextLine> lines = TextLines(bytes, kDorInfoLines, &end);
  for (size_t i = 0; i < lines.size(); ++i) {
    Entry& entry = section.entries.emplace_back();
    entry.name = "line " + std::to_string(i + 1);
    entry.offset = lines[i].offset;
    entry.width = lines[i].text.size();
    entry.shown = Quoted(lines[i].text);
    entry.json = JsonString(lines[i].text);
  }
  Entry port;
  port.name = "ComPort";
  SetNumber(port, DorInfoComPort(bytes));
  // The port has a place in the file only if all four lines are there and the fourth reaches its
  // fourth character. If that line starts at byte 60, the port is at byte 63. Otherwise the entry
  // points to where reading ended, and the report stops.
  if (lines.size() == kDorInfoLines && lines.back().text.size() >= kComPortColumn) {
    port.offset = lines.back().offset + kComPortColumn - 1;
    port.width = 1;
  } else {
    port.offset = end;
    report.stop = "the file has " + std::to_string(lines.size()) + " of the " + std::to_string(kDorInfoLines) +
                  " lines the door reads, or a short fourth line: no COM port";
  }
  // Tells a real 0 from a value that only stands for no port: COM0 gets no note, COMX does if it
  // yields 0. The width test must come first, since without a port character the offset may be the
  // end of bytes.
  if (port.width == 1 && port.shown == "0" && bytes[port.offset] != '0') port.note = "no digit there: no COM port";
  section.entries.push_back(port);
  if (end < bytes.size())
    section.entries.push_back(UnknownEntry(bytes, end, bytes.size(), "after the lines the door reads"));
}

// The caller's record a text drop file gives, field by field, as the
// door's one fill makes it (at the record's offsets), with the node, the
// COM port and the line it names.
Section FillSection(const DropFileFormatRow& row, const DropFileCaller& caller, std::string_view title_start) {
  // The values shown come from the record built here, not straight from the text, so the offsets
  // of these fields are places in that record and not in the drop file.
  const CallerFill fill = FillFromDropFile(caller);
  Section section;
  section.title = std::string(title_start) + "the caller's record the door makes from it (at EXITINFO.BBS's offsets; " +
                  std::string(row.write_back) + ")";
  const std::span<const uint8_t> image = fill.record.bytes();
  for (const record::Field& field :
       {record::Field(ExitInfoRecord::kBaudRate), record::Field(ExitInfoRecord::kCallerName),
        record::Field(ExitInfoRecord::kCallerHandle), record::Field(ExitInfoRecord::kCallerLocation),
        record::Field(ExitInfoRecord::kSecurityLevel), record::Field(ExitInfoRecord::kTimeLeft),
        record::Field(ExitInfoRecord::kUserRecordNumber), record::Field(ExitInfoRecord::kUserFlags1),
        record::Field(ExitInfoRecord::kUserFlags2), record::Field(ExitInfoRecord::kRipMode),
        record::Field(ExitInfoRecord::kPageLength)}) {
    section.entries.push_back(FieldEntry(image, field, 0));
  }
  // Each of these references must be finished with before the next emplace_back, which may move
  // the entries.
  Entry& node = section.entries.emplace_back();
  node.name = "NodeNumber";
  SetNumber(node, fill.node);
  Entry& port = section.entries.emplace_back();
  port.name = "ComPort";
  SetNumber(port, fill.com_port);
  if (fill.com_port == 0) port.note = "a local session: " + std::string(row.local_session);
  if (fill.line) {
    Entry& line = section.entries.emplace_back();
    line.name = "line";
    SetText(line, *fill.line);
  }
  return section;
}

// A text drop file as its row in the drop-file table reads it: the record
// the door makes, then each line by its name (the value the door reads, a
// number as a number); a file the door refuses up to the line it refuses,
// with why. A password line is never shown. Returns why the door would not
// start from it, or nothing.
std::optional<std::string> DescribeTextDropFile(const DropFileFormatRow& row, std::string_view bytes, Report& report,
                                                std::string_view title_start) {
  // Only the parser's input is limited to kTextDropFileMaxBytes; the lines and the unread rest
  // below are taken from all of bytes.
  DropFileParse parse = row.parse(bytes.substr(0, kTextDropFileMaxBytes));
  if (parse.caller && parse.caller->node <= 0) {
    // The node a file's name gives (DORINFO3.DEF), as the door takes it.
    uint8_t node = 1;
    if (FormatOfName(report.path, &node) != row.format) node = 1;
    parse.caller->node = node;
  }
  if (parse.caller) report.sections.push_back(FillSection(row, *parse.caller, title_start));
  Section& section = report.sections.emplace_back();
  if (!title_start.empty()) section.title = std::string(title_start) + "its lines";
  size_t end = 0;
  const std::vector<TextLine> lines = TextLines(bytes, row.lines.size(), &end);
  // bad_line counts from zero. If line index 3 is not valid, four lines are shown and the last
  // gets the note; if it is missing from a file of three lines, the minimum keeps the count at 3.
  const size_t shown_lines = parse.caller ? lines.size() : std::min(lines.size(), parse.bad_line + 1);
  for (size_t i = 0; i < shown_lines; ++i) {
    const DropFileLineSpec& spec = row.lines[i];
    Entry& entry = section.entries.emplace_back();
    entry.name = spec.name;
    entry.offset = lines[i].offset;
    entry.width = lines[i].text.size();
    // Leaves the loop before the text is looked at, so a secret reaches neither the shown value
    // nor the JSON. Keep this test ahead of any code that copies the line.
    if (spec.secret) {
      entry.shown = "(not shown)";
      entry.json = "null";
      continue;
    }
    const std::string_view text = TrimmedDropFileText(lines[i].text);
    // Being read as a number is not enough: the text must also consist of signs and digits only. A
    // time such as 12:30 has a colon, so it stays text whatever DropFileNumber makes of it.
    if (const std::optional<int64_t> number = DropFileNumber(text);
        number && text.find_first_not_of("+-0123456789") == std::string_view::npos) {
      SetNumber(entry, *number);
    } else {
      SetText(entry, text);
    }
    // A refused file has no caller, so this continue also protects the code below, which
    // dereferences parse.caller.
    if (!parse.caller) {
      if (i == parse.bad_line) entry.note = "not valid";
      continue;
    }
    if (row.line_named && i == *row.line_named) {
      const DropFileCaller& caller = *parse.caller;
      // The local test comes first because a local session does not use the line, so a negative
      // handle there needs no advice.
      if (caller.local) {
        entry.note = "a local session: not used";
      } else if (caller.comm_handle < 0) {
        // Hosts whose sysop names the line write -1: no stop, a set-up to make.
        entry.note = "no handle: the line must come from FOSSIL_COM1";
      }
    }
  }
  if (!parse.caller) {
    const std::string line_name = parse.bad_line < row.lines.size() ? std::string(row.lines[parse.bad_line].name) : "";
    return "line " + std::to_string(parse.bad_line + 1) + " (" + line_name + ") is " +
           (parse.missing ? "missing" : "not valid") + ": the door does not start from this file";
  }
  if (lines.size() < row.lines.size()) {
    // A format whose later lines hosts leave out (DOOR.SYS of 31 lines).
    if (!section.title.empty()) section.title += " ";
    section.title += "(lines " + std::to_string(lines.size() + 1) + " to " + std::to_string(row.lines.size()) +
                     " are not in the file: the door takes their defaults)";
  }
  if (end < bytes.size())
    section.entries.push_back(UnknownEntry(bytes, end, bytes.size(), "after the lines the door reads"));
  return std::nullopt;
}

// Never shortens: a text as wide as the column or wider comes back unchanged. FormatText measures
// the names first so that this does not break its columns.
std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// The width is compared before subtracting, because the sizes are unsigned and a number wider than
// the column would otherwise ask for an enormous run of spaces.
std::string RightAligned(size_t value, size_t width) {
  std::string text = std::to_string(value);
  return std::string(text.size() < width ? width - text.size() : 0, ' ') + text;
}

}  // namespace

// Adds to kDoor32 the number of rows with their own type that come before this format: two such
// rows give kDoor32 + 2. It has no answer for kExitInfo, which is a record type, so callers must
// keep that out.
FileType TextFormatType(DropFileFormat format) {
  if (format == DropFileFormat::kDorInfo) return FileType::kDorInfo;
  size_t index = static_cast<size_t>(FileType::kDoor32);
  for (const DropFileFormatRow& row : DropFileFormats()) {
    if (row.format == format) break;
    if (OwnType(row)) ++index;
  }
  return static_cast<FileType>(index);
}

// Looks only at what follows the last slash. The record names are compared first, without regard
// to case; only the given name is raised to upper case, so the names in the table must be upper
// case already.
std::optional<FileType> TypeOfName(std::string_view name) {
  const size_t slash = name.find_last_of('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  for (size_t i = 0; i < kRecordTypeNames.size(); ++i) {
    const std::string_view type = kRecordTypeNames[i];
    if (name.size() == type.size() && std::equal(name.begin(), name.end(), type.begin(), [](char a, char b) {
          return std::toupper(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
        })) {
      // The place in the table is the type's value, so kRecordTypeNames must keep the order of
      // FileType.
      return static_cast<FileType>(i);
    }
  }
  const std::optional<DropFileFormat> format = FormatOfName(name);
  // kExitInfo is turned away because TextFormatType would count it as the type of some text
  // format.
  if (!format || *format == DropFileFormat::kExitInfo) return std::nullopt;
  return TextFormatType(*format);
}

// The order test keeps the array index in range, since the array has exactly kDoor32 places. A
// value that no table row stands for gives a question mark, so printing a report of such a type
// still works.
std::string_view TypeName(FileType type) {
  if (type < FileType::kDoor32) return kRecordTypeNames[static_cast<size_t>(type)];
  if (const std::optional<DropFileFormat> format = TextFormatOf(type)) return FormatRow(*format).name;
  return "?";
}

// Works on bytes already in memory and trusts the given type, without comparing it with the path.
// An empty stop in the result means that nothing was cut off or refused. An empty file returns
// early with no sections.
Report Inspect(FileType type, std::string_view path, std::string_view bytes) {
  Report report;
  report.path = path;
  report.type = type;
  report.size = bytes.size();
  if (bytes.empty()) {
    report.stop = "the file is empty";
    return report;
  }
  switch (type) {
    case FileType::kExitInfo: DescribeOneRecord<ExitInfoRecord>(bytes, report); break;
    case FileType::kConfig: DescribeOneRecord<ConfigRaImage>(bytes, report); break;
    case FileType::kModem: DescribeOneRecord<ModemRaImage>(bytes, report); break;
    case FileType::kUserOn: DescribeRecords<OnlineRecord>(bytes, report, "the door looks only at whole records"); break;
    case FileType::kLimits:
      DescribeRecords<LimitsRecord>(bytes, report, "the door ends with a run-time error on a part record");
      break;
    case FileType::kLanguage:
      DescribeRecords<LanguageRecord>(bytes, report, "the door reads only whole records");
      break;
    case FileType::kDorInfo: DescribeDorInfo(bytes, report); break;
    default:
      if (const std::optional<DropFileFormat> format = TextFormatOf(type)) {
        // The reason for a refusal is the report's stop here, as the file is read in one way only;
        // DescribeDorInfo handles the same result differently because it shows two readings.
        if (std::optional<std::string> refused = DescribeTextDropFile(FormatRow(*format), bytes, report, "")) {
          report.stop = std::move(*refused);
        }
      } else {
        report.stop = "not a file the door reads";
      }
      break;
  }
  return report;
}

std::string FormatText(const Report& report) {
  std::string text(TypeName(report.type));
  text += ": " + report.path + ", " + std::to_string(report.size) + " bytes\n";
  // One width serves all sections, so their columns line up; kNameColumn is the least, and a
  // longer name widens the column everywhere.
  size_t name_width = kNameColumn;
  for (const Section& section : report.sections) {
    for (const Entry& entry : section.entries) name_width = std::max(name_width, entry.name.size());
  }
  for (const Section& section : report.sections) {
    if (!section.title.empty()) text += "  " + section.title + "\n";
    text += "  offset  bytes  " + Padded("field", name_width) + "  value\n";
    for (const Entry& entry : section.entries) {
      text += "  " + RightAligned(entry.offset, 6) + "  " + RightAligned(entry.width, 5) + "  ";
      // An empty name is the mark set by UnknownEntry. Its width is at least 1, which Range needs.
      if (entry.name.empty()) {
        text += Padded(Range(entry.offset, entry.offset + entry.width), name_width) + "  (not known to the door" +
                (entry.note.empty() ? "" : ", " + entry.note) + ")";
      } else {
        text += Padded(entry.name, name_width) + "  " + entry.shown;
        if (!entry.note.empty()) text += "  (" + entry.note + ")";
      }
      while (!text.empty() && text.back() == ' ') text.pop_back();
      // The newline is added after the trimming, and the newline of the line before is what stops
      // the trimming from going further back.
      text += "\n";
    }
  }
  if (!report.stop.empty()) text += "  stops: " + report.stop + "\n";
  return text;
}

std::string FormatJson(const std::vector<Report>& reports) {
  // Turns an empty text into null, for the parts where empty means that there is none: stop,
  // title, name and note. The path goes through JsonString directly and stays a string.
  auto or_null = [](const std::string& text) { return text.empty() ? std::string("null") : JsonString(text); };
  std::string json = "{\"files\": [";
  for (size_t r = 0; r < reports.size(); ++r) {
    const Report& report = reports[r];
    // The comma goes before each item but the first, so no list ends in one and an empty list is
    // still valid JSON. The two inner loops do the same.
    json += r == 0 ? "\n" : ",\n";
    json += "  {\"path\": " + JsonString(report.path) + ", \"type\": " + JsonString(TypeName(report.type)) +
            ", \"size\": " + std::to_string(report.size) + ", \"whole\": " + (report.stop.empty() ? "true" : "false") +
            ", \"stop\": " + or_null(report.stop) + ",\n   \"records\": [";
    for (size_t s = 0; s < report.sections.size(); ++s) {
      const Section& section = report.sections[s];
      json += s == 0 ? "\n" : ",\n";
      json += "    {\"title\": " + or_null(section.title) + ", \"fields\": [";
      for (size_t e = 0; e < section.entries.size(); ++e) {
        const Entry& entry = section.entries[e];
        json += e == 0 ? "\n" : ",\n";
        // The value is inserted as it is, so whatever fills Entry::json must already be complete
        // JSON: a number, true, false, null or a quoted string.
        json += "      {\"name\": " + or_null(entry.name) + ", \"offset\": " + std::to_string(entry.offset) +
                ", \"width\": " + std::to_string(entry.width) + ", \"value\": " + entry.json +
                ", \"note\": " + or_null(entry.note) + "}";
      }
      json += "]}";
    }
    json += "]}";
  }
  return json + "\n]}\n";
}

}  // namespace quelm::inspect
