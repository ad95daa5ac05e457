/*
 * Tries a list of places for a file and turns configured names into directory names and absolute
 * paths. Neither path helper checks that the place exists.
 */
#include "door/core/record_file.h"

#include "door/core/utilities.h"

namespace quelm {

std::optional<platform::DosFile> OpenFirst(std::initializer_list<std::string> paths, uint8_t mode) {
  for (const std::string& path : paths) {
    platform::DosFile file;
    if (file.Open(path, mode) == platform::kNoError) return file;
  }
  return std::nullopt;
}

std::string CompleteDirectory(std::string_view name) {
  const std::string trimmed = Trim(name);
  // BBSes on Linux write host paths into their configuration.
  if (!trimmed.empty() && trimmed.back() == '/') return trimmed;
  return DirectoryName(trimmed);
}

std::string FullPath(std::string_view path) {
  const bool rooted = !path.empty() && (path.front() == '\\' || path.front() == '/');
  const bool drive = path.size() >= 2 && path[1] == ':';
  if (rooted || drive) return std::string(path);
  std::string full = platform::CurrentDirectory();
  // A current directory that is a root, such as C:\, already ends in a separator and must not get
  // a second one.
  if (full.empty() || (full.back() != '\\' && full.back() != '/')) full.push_back('\\');
  return full + std::string(path);
}

}  // namespace quelm
