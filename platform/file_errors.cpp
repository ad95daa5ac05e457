/*
 * Ends the program when a DosFile operation fails, with a detail that names the file and the
 * likeliest reason. The wrappers clear errno, run one operation and hand its DOS error, together
 * with errno, to FailAbout, which builds the text with FailureDetail and passes it to RunError.
 * Reason chooses between errno's text and the wording of DosErrorText. A failure on a path is
 * named through HostPath, one on an open file through its descriptor's link under /proc.
 */
#include "platform/file_errors.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quelm::platform {

namespace {

// Whether errno, read right after an operation failed with the DOS error,
// is the reason for it (and not left over from a step that succeeded).
bool ErrnoExplains(int error, int host_error) {
  // Zero means that no system call set errno since the wrapper cleared it, so the DOS error's own
  // wording has to do.
  if (host_error == 0) return false;
  switch (error) {
    // A write error has its own list of causes: with EFBIG the system's text is shown, while a
    // stray ENOENT is refused and the detail reads "disk write error".
    case kDiskWriteError:
      return host_error == EIO || host_error == ENOSPC || host_error == EDQUOT || host_error == EFBIG;
    // EBADF is let through as well because writing to a descriptor opened only for reading fails
    // with it, whatever DOS error the mapping gives for that number.
    case kAccessDenied: return host_error == EBADF || DosErrorFromErrno(host_error) == kAccessDenied;
    default: return DosErrorFromErrno(host_error) == error;
  }
}

std::string Reason(int error, int host_error) {
  // A sharing lock another opener holds answers "try again", which says
  // nothing to a sysop.
  if (error == kAccessDenied && (host_error == EAGAIN || host_error == EWOULDBLOCK)) {
    return "in use by another program (locked)";
  }
  if (ErrnoExplains(error, host_error)) return std::strerror(host_error);
  return std::string(DosErrorText(error));
}

// The path of an open descriptor, as the system records it.
std::string OpenFilePath(int descriptor) {
  // The empty answer makes the callers write "a file" in place of a path.
  if (descriptor < 0) return {};
  const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
  // Every close asks, so the usual short path is read on the stack and only
  // a long one needs the room of the longest path; a page of stack touched
  // once stays with the door for good.
  char short_path[256];
  ssize_t length = readlink(link.c_str(), short_path, sizeof short_path);
  // readlink adds no terminator and cuts a long path without an error, so a full buffer may hold
  // only part of it. A length of 255 is taken as whole; 256 goes on to the larger buffer.
  if (length > 0 && static_cast<size_t>(length) < sizeof short_path) {
    return std::string(short_path, static_cast<size_t>(length));
  }
  if (length <= 0) return {};
  std::string path(4096, '\0');
  length = readlink(link.c_str(), path.data(), path.size());
  // A path that fills even this buffer may be cut, and no name is better than a wrong one in the
  // detail.
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) return {};
  path.resize(static_cast<size_t>(length));
  return path;
}

// errno arrives as a value read at the call, so the lookups made for the detail cannot overwrite
// the reason.
[[noreturn]] void FailAbout(std::string_view dos_path, int error, int host_error, ErrorAddress where) {
  RunError(error, where, FailureDetail(dos_path, error, host_error));
}

[[noreturn]] void FailAbout(const DosFile& file, int error, int host_error, ErrorAddress where) {
  RunError(error, where, FailureDetail(file, error, host_error));
}

}  // namespace

// The views point at string literals and stay valid for the whole run. Any code not listed,
// kNoError included, reads "I/O error".
std::string_view DosErrorText(int error) {
  switch (error) {
    case kInvalidFunction: return "invalid function";
    case kFileNotFound: return "file not found";
    case kPathNotFound: return "path not found (a folder on the way is missing, or its drive letter is not mapped)";
    case kTooManyOpenFiles: return "too many open files";
    case kAccessDenied: return "access denied";
    case kInvalidHandle: return "invalid handle";
    case kInvalidAccessCode: return "invalid file access code";
    case kNotSameDevice: return "not the same device";
    case kSharingViolation: return "sharing violation";
    case kLockViolation: return "locked by another node or program";
    case kDiskReadError: return "disk read error";
    case kDiskWriteError: return "disk write error";
    case kFileNotAssigned: return "file not assigned";
    case kFileNotOpen: return "file not open";
    default: return "I/O error";
  }
}

std::string FailureDetail(std::string_view dos_path, int error, int host_error) {
  const std::string path = HostPath(dos_path).value_or(std::string(dos_path));
  return path + ": " + Reason(error, host_error);
}

std::string FailureDetail(const DosFile& file, int error, int host_error) {
  const std::string path = OpenFilePath(file.descriptor());
  return (path.empty() ? std::string("a file") : path) + ": " + Reason(error, host_error);
}

void FailOnError(int error, ErrorAddress where) {
  if (error != kNoError) RunError(error, where);
}

// errno is not cleared here, so the caller must come straight from the failed operation; a value
// left over from earlier work is dropped only if it does not fit the DOS error.
void FailOnError(int error, ErrorAddress where, std::string_view dos_path) {
  if (error != kNoError) FailAbout(dos_path, error, errno, where);
}

// Each operation starts with errno clear, so that what errno holds after a
// failure is the failure's own reason or nothing.
void OpenOrFail(DosFile& file, std::string_view dos_path, uint8_t mode, ErrorAddress where) {
  errno = 0;
  if (const int error = file.Open(dos_path, mode)) FailAbout(dos_path, error, errno, where);
}

void CreateOrFail(DosFile& file, std::string_view dos_path, uint8_t mode, ErrorAddress where) {
  errno = 0;
  if (const int error = file.Create(dos_path, mode)) FailAbout(dos_path, error, errno, where);
}

void OpenOrCreateOrFail(DosFile& file, std::string_view dos_path, uint8_t mode, ErrorAddress where) {
  errno = 0;
  if (const int error = file.OpenOrCreate(dos_path, mode)) FailAbout(dos_path, error, errno, where);
}

size_t ReadOrFail(DosFile& file, std::span<uint8_t> buffer, ErrorAddress where) {
  size_t count = 0;
  errno = 0;
  if (const int error = file.Read(buffer.data(), buffer.size(), &count)) FailAbout(file, error, errno, where);
  return count;
}

size_t ReadOrFail(DosFile& file, std::span<char> buffer, ErrorAddress where) {
  size_t count = 0;
  errno = 0;
  if (const int error = file.Read(buffer.data(), buffer.size(), &count)) FailAbout(file, error, errno, where);
  return count;
}

void ReadOrFail(DosFile& file, std::string& buffer, ErrorAddress where) {
  // The string's size on entry is the number of bytes asked for, so the caller sizes it first: one
  // of 128 that gets 40 bytes ends up 40 long.
  buffer.resize(ReadOrFail(file, std::span<char>(buffer), where));
}

void ReadWholeOrFail(DosFile& file, std::span<uint8_t> buffer, ErrorAddress where) {
  const size_t count = ReadOrFail(file, buffer, where);
  // A short count is no failure to DosFile::Read, so errno has nothing to tell and the detail
  // gives the counts instead: 100 bytes for a buffer of 128 reads "100 of its 128 bytes". An empty
  // buffer passes.
  if (count < buffer.size()) {
    const std::string path = OpenFilePath(file.descriptor());
    RunError(kDiskReadError, where,
             (path.empty() ? std::string("a file") : path) + ": the file ends inside a record (" +
                 std::to_string(count) + " of its " + std::to_string(buffer.size()) + " bytes)");
  }
}

void WriteOrFail(DosFile& file, std::span<const uint8_t> bytes, ErrorAddress where) {
  errno = 0;
  if (const int error = file.Write(bytes.data(), bytes.size())) FailAbout(file, error, errno, where);
}

void WriteOrFail(DosFile& file, std::string_view bytes, ErrorAddress where) {
  errno = 0;
  if (const int error = file.Write(bytes.data(), bytes.size())) FailAbout(file, error, errno, where);
}

void SeekOrFail(DosFile& file, int64_t position, ErrorAddress where) {
  errno = 0;
  if (const int error = file.Seek(position)) FailAbout(file, error, errno, where);
}

int64_t SizeOrFail(DosFile& file, ErrorAddress where) {
  int64_t size = 0;
  errno = 0;
  if (const int error = file.Size(&size)) FailAbout(file, error, errno, where);
  return size;
}

void TruncateOrFail(DosFile& file, int64_t size, ErrorAddress where) {
  errno = 0;
  if (const int error = file.Truncate(size)) FailAbout(file, error, errno, where);
}

void SyncOrFail(DosFile& file, ErrorAddress where) {
  errno = 0;
  if (const int error = file.Sync()) FailAbout(file, error, errno, where);
}

void CloseOrFail(DosFile& file, ErrorAddress where) {
  // The path is gone with the descriptor: it is taken before the close.
  const std::string path = OpenFilePath(file.descriptor());
  errno = 0;
  if (const int error = file.Close()) {
    // FailAbout would look the path up again through a descriptor that the close may have taken
    // away, so the detail is put together here from the saved path.
    RunError(error, where, (path.empty() ? std::string("a file") : path) + ": " + Reason(error, errno));
  }
}

}  // namespace quelm::platform
