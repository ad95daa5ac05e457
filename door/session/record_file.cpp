/*
 * Wraps DosFile calls so that an error code goes to RunError with the place the caller passes, and
 * works out the paths such files are opened by.
 */
#include "door/session/record_file.h"

#include "door/terminal/utilities.h"

namespace quelm {

std::optional<platform::DosFile> OpenFirst(std::initializer_list<std::string> paths, uint8_t mode) {
  for (const std::string& path : paths) {
    platform::DosFile file;
    // Any error, not just a missing file, moves on to the next path, so the order of the list is
    // the order of preference.
    if (file.Open(path, mode) == platform::kNoError) return file;
  }
  return std::nullopt;
}

size_t ReadOrFail(platform::DosFile& file, std::span<uint8_t> buffer, platform::ErrorAddress where) {
  size_t count = 0;
  if (const int error = file.Read(buffer.data(), buffer.size(), &count); error != platform::kNoError) {
    platform::RunError(error, where);
  }
  return count;
}

void ReadOrFail(platform::DosFile& file, std::string& buffer, platform::ErrorAddress where) {
  size_t count = 0;
  // The string's size on entry is the number of bytes asked for, so the caller sizes it first: 512
  // with 100 bytes left in the file ends as 100.
  if (const int error = file.Read(buffer.data(), buffer.size(), &count); error != platform::kNoError) {
    platform::RunError(error, where);
  }
  buffer.resize(count);
}

void SeekOrFail(platform::DosFile& file, int64_t position, platform::ErrorAddress where) {
  if (const int error = file.Seek(position); error != platform::kNoError) platform::RunError(error, where);
}

void WriteOrFail(platform::DosFile& file, std::span<const uint8_t> bytes, platform::ErrorAddress where) {
  if (const int error = file.Write(bytes.data(), bytes.size()); error != platform::kNoError) {
    platform::RunError(error, where);
  }
}

void CloseOrFail(platform::DosFile& file, platform::ErrorAddress where) {
  if (const int error = file.Close(); error != platform::kNoError) platform::RunError(error, where);
}

std::string CompleteDirectory(std::string_view name) {
  const std::string trimmed = Trim(name);
  // BBSes on Linux write host paths into their configuration.
  if (!trimmed.empty() && trimmed.back() == '/') return trimmed;
  return DirectoryName(trimmed);
}

std::string FullPath(std::string_view path) {
  const bool rooted = !path.empty() && (path.front() == '\\' || path.front() == '/');
  // A drive without a root counts too: "C:A.TXT" comes back unchanged.
  const bool drive = path.size() >= 2 && path[1] == ':';
  if (rooted || drive) return std::string(path);
  std::string full = platform::CurrentDirectory();
  // Avoids a doubled separator: "C:\" gives "C:\A.TXT", and "C:\BBS" gives "C:\BBS\A.TXT".
  if (full.empty() || (full.back() != '\\' && full.back() != '/')) full.push_back('\\');
  return full + std::string(path);
}

}  // namespace quelm
