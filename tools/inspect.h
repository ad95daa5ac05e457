// The drop-file inspector: the BBS's files as the door reads them, field by
// field, through the door's own records (the names are the records' field
// names). Bytes the door does not know are shown as offset ranges; a file cut
// short or damaged gives what can be read and where reading stopped.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/session/drop_file_formats.h"

namespace quelm::inspect {

// The BBS's record files, then the text drop-file formats that are no
// companion of EXITINFO.BBS, in the drop-file table's order from DOOR32.SYS
// (TextFormatType gives each its type), so that a format added to the table
// is a type here without a change.
enum class FileType : uint8_t {
  kExitInfo,
  kUserOn,
  kConfig,
  kModem,
  kLimits,
  kLanguage,
  kDorInfo,
  kDoor32,
  // Every format but EXITINFO.BBS and DORINFO1.DEF has a type from kDoor32 on.
  kCount = kDoor32 + (kDropFileFormats - 2),
};
// The type of a text drop-file format (DORINFO1.DEF's is kDorInfo).
FileType TextFormatType(DropFileFormat format);

// The type of a file by its name (a path's last part, case ignored), or none.
std::optional<FileType> TypeOfName(std::string_view name);
// The file name of a type, "EXITINFO.BBS" ... (DORINFO<n>.DEF is DORINFO1.DEF's
// type, and the text formats' names are the drop-file table's).
std::string_view TypeName(FileType type);

// One line of a report: a field, an element of one, a line of a text file,
// or (empty name) bytes the door does not know.
struct Entry {
  std::string name;
  size_t offset = 0;
  size_t width = 0;
  std::string shown;  // for a person: numbers, "quoted text", hex bytes
  std::string json;   // the same value as a JSON literal ("null" for unknown bytes)
  std::string note;   // what is odd about the value; empty when nothing is
};

// One record of the file (files of one record have one, untitled).
struct Section {
  std::string title;
  std::vector<Entry> entries;
};

struct Report {
  std::string path;
  FileType type = FileType::kCount;
  size_t size = 0;
  std::vector<Section> sections;
  // Where reading stopped and why; empty when the file was read whole.
  std::string stop;
};

// Reads a file's bytes as the door reads a file of that type.
Report Inspect(FileType type, std::string_view path, std::string_view bytes);

// The reports as a person reads them, and as one JSON document.
std::string FormatText(const Report& report);
std::string FormatJson(const std::vector<Report>& reports);

}  // namespace quelm::inspect
