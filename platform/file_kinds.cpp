#include "platform/file_kinds.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/termination.h"

namespace quelm::platform {

namespace {

FileKind KindOf(const struct stat& status, int descriptor) {
  const mode_t mode = status.st_mode;
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISFIFO(mode)) return FileKind::kFifo;
  if (S_ISSOCK(mode)) return FileKind::kSocket;
  if (S_ISCHR(mode)) return descriptor >= 0 && isatty(descriptor) ? FileKind::kTerminal : FileKind::kDevice;
  if (S_ISBLK(mode)) return FileKind::kDevice;
  return FileKind::kOther;
}

// A FIFO reads as ended while no writer has opened it yet; poll tells that
// apart from a writer that has been and gone (a hang-up alone), and from a
// writer that came and wrote between the read and the look (readable: read
// again). A wrapper that makes the FIFO and starts its writer beside the
// door may well be second.
enum class EmptyFifoRead { kNoWriterYet, kEnded, kBytesCame };

EmptyFifoRead WhyNothingCame(int descriptor) {
  pollfd watched{descriptor, POLLIN, 0};
  if (poll(&watched, 1, 0) == 0) return EmptyFifoRead::kNoWriterYet;
  return (watched.revents & POLLIN) != 0 ? EmptyFifoRead::kBytesCame : EmptyFifoRead::kEnded;
}

int64_t MonotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

std::string_view FileKindName(FileKind kind) {
  switch (kind) {
    case FileKind::kMissing: return "not open";
    case FileKind::kRegular: return "a regular file";
    case FileKind::kDirectory: return "a directory";
    case FileKind::kFifo: return "a FIFO or pipe";
    case FileKind::kLink: return "a symbolic link";
    case FileKind::kSocket: return "a socket";
    case FileKind::kTerminal: return "a terminal";
    case FileKind::kDevice: return "a device";
    case FileKind::kOther: break;
  }
  return "not a file";
}

FileKind DescriptorKind(int descriptor) {
  struct stat status {};
  if (descriptor < 0 || fstat(descriptor, &status) != 0) return FileKind::kMissing;
  return KindOf(status, descriptor);
}

FileKind PathKind(std::string_view dos_path) {
  const std::optional<std::string> host = HostPath(dos_path);
  struct stat status {};
  if (!host || stat(host->c_str(), &status) != 0) return FileKind::kMissing;
  if (!S_ISCHR(status.st_mode)) return KindOf(status, -1);
  // Whether a device is a terminal takes an open; one that does not wait.
  const int descriptor = open(host->c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  const FileKind kind = KindOf(status, descriptor);
  if (descriptor >= 0) close(descriptor);
  return kind;
}

std::optional<int64_t> ModifiedAt(std::string_view dos_path) {
  const std::optional<std::string> host = HostPath(dos_path);
  struct stat status {};
  if (!host || stat(host->c_str(), &status) != 0) return std::nullopt;
  return static_cast<int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
}

std::string PathAsTheSystemGivesIt(std::string_view dos_path) {
  if (std::optional<std::string> host = HostPath(dos_path)) return *std::move(host);
  // A folder on the way is missing: the host form all the same, unless a
  // drive letter leaves no host form to give.
  std::string path(dos_path);
  if (path.size() < 2 || path[1] != ':') std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

RegularFileRead ReadRegularFile(const std::string& host_path, size_t most) {
  RegularFileRead result;
  const int descriptor = open(host_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    result.system_error = errno;
    return result;
  }
  result.kind = DescriptorKind(descriptor);
  if (result.kind == FileKind::kRegular) {
    result.bytes.resize(most);
    size_t got = 0;
    while (got < most) {
      const ssize_t count = read(descriptor, result.bytes.data() + got, most - got);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) result.system_error = errno;
      if (count <= 0) break;
      got += static_cast<size_t>(count);
    }
    result.bytes.resize(got);
  }
  close(descriptor);
  return result;
}

int64_t DeadlineAfter(int milliseconds) { return MonotonicNow() + int64_t{milliseconds} * 1'000'000; }

BoundedRead ReadBefore(DosFile& file, void* buffer, size_t size, int64_t deadline) {
  BoundedRead result;
  const int descriptor = file.descriptor();
  if (DescriptorKind(descriptor) == FileKind::kRegular || size == 0) {
    result.error = file.Read(buffer, size, &result.count);
    result.end = result.error == kNoError ? ReadEnd::kRead : ReadEnd::kError;
    return result;
  }
  const bool fifo = DescriptorKind(descriptor) == FileKind::kFifo;
  // The open left the descriptor blocking; the wait below is the bound.
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0 || fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) != 0) {
    result.end = ReadEnd::kError;
    result.error = DosErrorFromErrno(errno);
    return result;
  }
  for (;;) {
    if (TerminationRequested()) {
      result.end = ReadEnd::kEndRequested;
      break;
    }
    // The bound holds while bytes come too: a writer that never stops
    // (or a wrapper gone wrong) must not hold the door past it.
    if (deadline - MonotonicNow() <= 0) {
      result.end = ReadEnd::kTimedOut;
      break;
    }
    const ssize_t count = read(descriptor, buffer, size);
    const EmptyFifoRead empty = count == 0 && fifo ? WhyNothingCame(descriptor) : EmptyFifoRead::kEnded;
    if (empty == EmptyFifoRead::kBytesCame) continue;
    if (count > 0 || (count == 0 && empty == EmptyFifoRead::kEnded)) {
      result.count = static_cast<size_t>(count);
      break;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      result.end = ReadEnd::kError;
      result.error = DosErrorFromErrno(errno);
      break;
    }
    const int64_t left = deadline - MonotonicNow();
    if (left <= 0) {
      result.end = ReadEnd::kTimedOut;
      break;
    }
    pollfd watched[2] = {{descriptor, POLLIN, 0}, {SignalWakeDescriptor(), POLLIN, 0}};
    const int timeout = static_cast<int>(std::min<int64_t>((left + 999'999) / 1'000'000, INT_MAX));
    if (poll(watched, watched[1].fd >= 0 ? 2 : 1, timeout) > 0 && (watched[1].revents & POLLIN) != 0) {
      TakeSignalWakes();
    }
  }
  fcntl(descriptor, F_SETFL, flags);
  return result;
}

}  // namespace quelm::platform
