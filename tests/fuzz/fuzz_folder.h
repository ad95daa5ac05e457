// A folder of the fuzz target's own for the files it feeds the door: made
// once, the current directory and RA (where the door looks first), and
// removed when the target ends. It lies in memory where it can: on a disk
// file system each input's rewrite of a file (truncated, then closed) is
// flushed to the disk, and that flush cost more than the door's reading.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quelm::fuzz {

// Where the fuzz targets make their folders: /dev/shm (memory) if it can
// be written, else TMPDIR, else /tmp.
inline std::string TemporaryBase() {
  if (access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
}

inline const std::string& Folder() {
  // Never destroyed: the clean-up at exit still needs it.
  static const std::string* folder = [] {
    setenv("DOOR_CONSOLE", "none", 1);
    std::string pattern = TemporaryBase() + "/quelm-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) std::abort();
    setenv("RA", pattern.c_str(), 1);
    std::atexit([] { std::filesystem::remove_all(Folder()); });
    return new std::string(pattern);
  }();
  return *folder;
}

// Removes everything in the folder.
inline void EmptyFolder() {
  std::error_code ignored;
  std::vector<std::filesystem::path> entries;
  for (const auto& entry : std::filesystem::directory_iterator(Folder(), ignored)) entries.push_back(entry.path());
  for (const auto& entry : entries) std::filesystem::remove_all(entry, ignored);
}

// Writes a file of the folder whole.
inline void Put(const char* name, std::string_view bytes) {
  std::FILE* file = std::fopen((Folder() + "/" + name).c_str(), "wb");
  if (file == nullptr) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

}  // namespace quelm::fuzz
