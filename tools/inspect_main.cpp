// quelm-inspect [--json] [--as NAME] FILE...: the BBS's files field by field,
// as the door reads them. Exit code 0 when every file was read whole, 1 when
// one could not be read, is cut short or is not a file the door reads, 2 for
// a wrong command line. --help (-h) and --version answer on standard output.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/dos_files.h"
#include "platform/file_kinds.h"
#include "tools/inspect.h"

namespace {

// No file the door reads comes near this; a larger one is shown up to here.
constexpr size_t kMostBytes = 4 << 20;

// The usage, with the files the door reads: the record files, then the
// drop-file table's text formats in the door's order.
std::string UsageText() {
  using quelm::inspect::FileType;
  std::string names;
  for (int i = 0; i < static_cast<int>(FileType::kCount); ++i) {
    const auto type = static_cast<FileType>(i);
    names += (i == 0                                        ? ""
              : i + 1 == static_cast<int>(FileType::kCount) ? " or "
                                                            : ", ") +
             std::string(quelm::inspect::TypeName(type)) + (type == FileType::kDorInfo ? " (or DORINFO<n>.DEF)" : "");
  }
  std::string text =
      "usage: quelm-inspect [--json] [--as NAME] FILE...\n"
      "       quelm-inspect --help | --version\n"
      "  FILE is";
  // Wrapped at 80 columns.
  size_t column = text.size() - text.rfind('\n') - 1;
  std::string word;
  for (char c : names + " (any case); --as NAME reads the FILEs after it as that file") {
    word += c;
    if (c != ' ') continue;
    if (column + word.size() > 80) {
      text += "\n ";
      column = 1;
    }
    text += " " + word.substr(0, word.size() - 1);
    column += word.size();
    word.clear();
  }
  if (column + word.size() + 1 > 80) text += "\n ";
  return text + " " + word + "\n";
}

int Usage() {
  std::fputs(UsageText().c_str(), stderr);
  return 2;
}

// --help or -h, and --version: the answer on standard output, nothing read.
std::optional<int> Answer(std::string_view argument) {
  if (argument == "--help" || argument == "-h") {
    std::fputs("quelm-inspect: the BBS's files field by field, as the door reads them.\n", stdout);
    std::fputs(UsageText().c_str(), stdout);
    std::fputs(
        "  --json     one JSON document for all the files\n"
        "Exit code 0 when every file was read whole, 1 when one could not be read, stops\n"
        "early or is not a file the door reads, 2 for a wrong command line. See quelm-inspect(1).\n",
        stdout);
  } else if (argument == "--version") {
    std::fputs("quelm-inspect " QUELM_VERSION "\n", stdout);
  } else {
    return std::nullopt;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// The file a path names, found as the door finds its files: each part
// matched ignoring case, so CONFIG.RA finds the config.ra a BBS writes.
std::string FoundPath(const std::string& path) {
  std::error_code error;
  if (std::filesystem::exists(path, error)) return path;
  return quelm::platform::HostPath(quelm::platform::DosPath(path)).value_or(path);
}

// Reads up to kMostBytes + 1 bytes of a regular file; anything else (a FIFO
// would wait for a writer, a device may never end) is refused, naming it.
std::optional<std::string> ReadRegularFile(const std::string& path) {
  quelm::platform::RegularFileRead read = quelm::platform::ReadRegularFile(path, kMostBytes + 1);
  if (read.system_error != 0) {
    std::fprintf(stderr, "quelm-inspect: %s: %s\n", path.c_str(), std::strerror(read.system_error));
    return std::nullopt;
  }
  if (read.kind != quelm::platform::FileKind::kRegular) {
    std::fprintf(stderr, "quelm-inspect: %s: %s, not a regular file: not read\n", path.c_str(),
                 std::string(quelm::platform::FileKindName(read.kind)).c_str());
    return std::nullopt;
  }
  return std::move(read.bytes);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quelm::inspect;
  bool json = false;
  std::optional<FileType> forced_type;
  struct Named {
    std::string path;
    std::optional<FileType> type;
  };
  std::vector<Named> files;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (const std::optional<int> answered = Answer(argument)) return *answered;
    if (argument == "--json") {
      json = true;
    } else if (argument == "--as" && i + 1 < argc) {
      forced_type = TypeOfName(argv[++i]);
      if (!forced_type) return Usage();
    } else if (argument.starts_with("-")) {
      return Usage();
    } else {
      files.push_back({std::string(argument), forced_type ? forced_type : TypeOfName(argument)});
    }
  }
  if (files.empty()) return Usage();

  int status = 0;
  std::vector<Report> reports;
  for (const auto& [given, type] : files) {
    if (!type) {
      std::fprintf(stderr, "quelm-inspect: %s: not a file the door reads (try --as NAME)\n", given.c_str());
      status = 1;
      continue;
    }
    const std::string path = FoundPath(given);
    std::optional<std::string> read = ReadRegularFile(path);
    if (!read) {
      status = 1;
      continue;
    }
    std::string& bytes = *read;
    const bool too_long = bytes.size() > kMostBytes;
    if (too_long) bytes.resize(kMostBytes);
    Report report = Inspect(*type, path, bytes);
    if (too_long && report.stop.empty())
      report.stop = "only the first " + std::to_string(kMostBytes) + " bytes are shown";
    if (!report.stop.empty()) status = 1;
    if (json) {
      reports.push_back(std::move(report));
    } else {
      std::fputs(FormatText(report).c_str(), stdout);
      if (&given != &files.back().path) std::fputs("\n", stdout);
    }
  }
  if (json) std::fputs(FormatJson(reports).c_str(), stdout);
  return status;
}
