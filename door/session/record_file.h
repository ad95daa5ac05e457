// Reading and writing the BBS's record files through the DOS file layer:
// which of a list of places holds a file, whole blocks read with the run
// time's failure check, and the directory names the BBS's files give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos_files.h"
#include "platform/runtime.h"

namespace quelm {

// The file at the first of the paths that opens with the mode, or nothing.
std::optional<platform::DosFile> OpenFirst(std::initializer_list<std::string> paths, uint8_t mode);

// Reads up to buffer.size() bytes and tells how many came (fewer only at the
// end of the file). A failure is a run-time error at the given place.
size_t ReadOrFail(platform::DosFile& file, std::span<uint8_t> buffer, platform::ErrorAddress where);
// Reads up to buffer.size() bytes into the string and cuts it to what came.
void ReadOrFail(platform::DosFile& file, std::string& buffer, platform::ErrorAddress where);
void SeekOrFail(platform::DosFile& file, int64_t position, platform::ErrorAddress where);
void WriteOrFail(platform::DosFile& file, std::span<const uint8_t> bytes, platform::ErrorAddress where);
void CloseOrFail(platform::DosFile& file, platform::ErrorAddress where);

// A directory name completed with a backslash, as DirectoryName does, except
// that a host path already ending in a slash ("/srv/bbs/") is left as it is.
std::string CompleteDirectory(std::string_view name);
// A path made absolute against the current directory, unless it already
// starts at a root or names a drive.
std::string FullPath(std::string_view path);

}  // namespace quelm
