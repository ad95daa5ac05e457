// What a descriptor or a path is (a regular file, a FIFO, a socket, a
// terminal ...), and reads of the BBS's drop files that are bounded when the
// file is not a regular one: a wrapper that converts drop files on the fly
// hands the door a FIFO (/dev/fd/63), whose writer may never write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos_files.h"

namespace quelm::platform {


// For a sysop's message: "a regular file", "a FIFO or pipe", "a terminal" ...
std::string_view FileKindName(FileKind kind);
// What an open descriptor is; kMissing when it is not open.
FileKind DescriptorKind(int descriptor);
// What a DOS path names once links are followed; kMissing when nothing.
FileKind PathKind(std::string_view dos_path);
// When the file a DOS path names was last changed, in nanoseconds since the
// epoch; nothing when there is no such file.
std::optional<int64_t> ModifiedAt(std::string_view dos_path);
// The path as the system spells it, for a sysop's message: a DOS path back
// in host form with the names found on disk (as far as they are there).
std::string PathAsTheSystemGivesIt(std::string_view dos_path);

// A file read whole by a tool: the system's error number (0 when it was
// read), what the path names, and its bytes.
struct RegularFileRead {
  int system_error = 0;
  FileKind kind = FileKind::kMissing;
  std::string bytes;
};
// Reads up to most bytes of the file at a host path when it is a regular
// file; anything else (a FIFO, which would wait for a writer, or a device,
// which may never end) is not read, and kind says what it is.
RegularFileRead ReadRegularFile(const std::string& host_path, size_t most);

// How a bounded read ended.
enum class ReadEnd : uint8_t {
  kRead,          // bytes came, or the end of the file (count 0)
  kError,         // the read failed: error says why
  kTimedOut,      // nothing came before the deadline
  kEndRequested,  // a request to end the door came first
};
struct BoundedRead {
  ReadEnd end = ReadEnd::kRead;
  int error = kNoError;
  size_t count = 0;
};

// Reads up to size bytes of an open file. A regular file is read as
// DosFile::Read reads it; anything else (a FIFO, a pipe, a device) only as
// far as bytes come before the deadline (a point on the monotonic clock,
// see DeadlineAfter), however fast they come, and not past a termination
// request.
BoundedRead ReadBefore(DosFile& file, void* buffer, size_t size, int64_t deadline);
// The monotonic clock's reading the given time from now, in nanoseconds.
int64_t DeadlineAfter(int milliseconds);

}  // namespace quelm::platform
