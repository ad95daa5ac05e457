/*
 * Takes a snapshot of the open descriptors when RecordStartupDescriptors runs, keeping each one's
 * kind, device and inode. StartupDescriptorKind later answers from that list alone, once fstat
 * shows the number still refers to the same file. Before a recording, every lookup gives kMissing.
 */
#include "platform/startup_descriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <string_view>
#include <vector>

namespace quelm::platform {

namespace {

// Without /proc the descriptors are tried one by one up to here; a BBS
// hands a door a low number.
constexpr int kDescriptorsTried = 1024;

struct Inherited {
  int descriptor;
  FileKind kind;
  dev_t device;
  ino_t inode;
};
std::vector<Inherited> inherited;

void Note(int descriptor) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0) return;
  inherited.push_back({descriptor, DescriptorKind(descriptor), status.st_dev, status.st_ino});
}

}  // namespace

void RecordStartupDescriptors() {
  inherited.clear();
  if (DIR* listing = opendir("/proc/self/fd"); listing != nullptr) {
    const int own = dirfd(listing);
    std::vector<int> open;
    while (const dirent* entry = readdir(listing)) {
      const std::string_view name = entry->d_name;
      int descriptor = -1;
      const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), descriptor);
      // The whole name must parse as a number, which drops "." and "..". The listing's own
      // descriptor is left out because closedir ends it.
      if (error == std::errc{} && end == name.data() + name.size() && descriptor != own) open.push_back(descriptor);
    }
    closedir(listing);
    for (int descriptor : open) Note(descriptor);
    return;
  }
  for (int descriptor = 0; descriptor < kDescriptorsTried; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) >= 0) Note(descriptor);
  }
}

FileKind StartupDescriptorKind(int descriptor) {
  for (const Inherited& known : inherited) {
    if (known.descriptor != descriptor) continue;
    struct stat status {};
    // A number can be closed and reused: if 5 was a socket at the recording and is a log file now,
    // device or inode differs and the answer is kMissing.
    if (fstat(descriptor, &status) != 0 || status.st_dev != known.device || status.st_ino != known.inode) break;
    return known.kind;
  }
  return FileKind::kMissing;
}

}  // namespace quelm::platform
