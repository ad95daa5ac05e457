// Finding the BBS's record files: which of a list of places holds a file,
// and the directory names the BBS's files give. Reading and writing them
// goes through platform/file_errors.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos_files.h"

namespace quelm {

// The file at the first of the paths that opens with the mode, or nothing.
std::optional<platform::DosFile> OpenFirst(std::initializer_list<std::string> paths, uint8_t mode);

// A directory name completed with a backslash, as DirectoryName does, except
// that a host path already ending in a slash ("/srv/bbs/") is left as it is.
std::string CompleteDirectory(std::string_view name);
// A path made absolute against the current directory, unless it already
// starts at a root or names a drive.
std::string FullPath(std::string_view path);

}  // namespace quelm
