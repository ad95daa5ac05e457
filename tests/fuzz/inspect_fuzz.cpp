// The drop-file inspector reads any file a sysop points it at: every byte
// string of every file type must give a report, in both forms, without a
// crash. The first byte picks the file type; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tools/inspect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quelm::inspect;
  if (size == 0) return 0;
  const auto type = static_cast<FileType>(data[0] % static_cast<uint8_t>(FileType::kCount));
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const Report report = Inspect(type, "FILE", bytes);
  for (const Section& section : report.sections) {
    if (!section.read_from_file) continue;
    for (const Entry& entry : section.entries) {
      // What is shown was read from the file (offsets within a record
      // count from the record's start, so they are within the file too).
      if (entry.width > bytes.size() || entry.offset + entry.width > bytes.size()) std::abort();
    }
  }
  if (FormatText(report).empty() || FormatJson({report}).empty()) std::abort();
  return 0;
}
