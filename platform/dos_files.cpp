#include "platform/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/auxv.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/file_kinds.h"

namespace quelm::platform {

namespace {

// getcwd and readlink are retried with a doubled buffer up to this size; no
// real path comes near it, and a bound keeps a broken system from eating
// memory.
constexpr size_t kMaxPathBytes = 1 << 20;

#if defined(F_OFD_SETLK)
constexpr int kSetLock = F_OFD_SETLK;
#else
// Without open-file-description locks, process locks are the nearest: they
// still hold between nodes, not between two opens in one process.
constexpr int kSetLock = F_SETLK;
#endif

// A chain of symbolic links longer than this is a loop; the kernel's own
// limit is the same.
constexpr int kMaxLinkHops = 40;

constexpr int kNoLock = -1;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsAsciiLetter(char c) { return AsciiUpper(c) >= 'A' && AsciiUpper(c) <= 'Z'; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

std::string JoinPath(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

// What DirectoryListingsKept keeps: the folders found, and each folder's
// entry names.
struct KeptListings {
  int holders = 0;
  std::vector<std::string> directories;
  std::vector<std::pair<std::string, std::vector<std::string>>> listings;
  std::string working_directory;
  uint64_t read = 0;

  bool keeping() const { return holders > 0; }
  void Forget() {
    directories.clear();
    listings.clear();
    working_directory.clear();
  }
  bool KnownDirectory(const std::string& path) const {
    return keeping() && std::find(directories.begin(), directories.end(), path) != directories.end();
  }
};
KeptListings kept;

bool IsDirectory(const std::string& path) {
  if (kept.KnownDirectory(path)) return true;
  struct stat status {};
  const bool directory = stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
  if (directory && kept.keeping()) kept.directories.push_back(path);
  return directory;
}

// The names in a folder; nothing when it cannot be listed.
std::optional<std::vector<std::string>> ReadListing(const std::string& directory) {
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return std::nullopt;
  ++kept.read;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(listing)) names.emplace_back(entry->d_name);
  closedir(listing);
  return names;
}

std::string WorkingDirectory() {
  for (size_t size = 256; size <= kMaxPathBytes; size *= 2) {
    std::string buffer(size, '\0');
    if (getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(buffer.find('\0'));
      return buffer;
    }
    if (errno != ERANGE) break;
  }
  return std::string();
}

std::optional<std::string> ReadLink(const char* path) {
  for (size_t size = 256; size <= kMaxPathBytes; size *= 2) {
    std::string buffer(size, '\0');
    const ssize_t length = readlink(path, buffer.data(), buffer.size());
    if (length < 0) return std::nullopt;
    if (static_cast<size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<size_t>(length));
      return buffer;
    }
  }
  return std::nullopt;
}

// The mapped directory of a drive letter, from DOS_DRIVE_C (or DOS_DRIVE_c).
std::optional<std::string> DriveRoot(char letter) {
  for (const char spelling : {AsciiUpper(letter), AsciiLower(letter)}) {
    const std::string name = std::string("DOS_DRIVE_") + spelling;
    const char* value = std::getenv(name.c_str());
    if (value != nullptr && *value != '\0') return std::string(value);
  }
  return std::nullopt;
}

// The first in byte order of the names equal to the name ignoring case.
std::optional<std::string> FirstMatch(const std::vector<std::string>& names, std::string_view name) {
  const std::string* best = nullptr;
  for (const std::string& candidate : names) {
    if (EqualIgnoringCase(candidate, name) && (best == nullptr || candidate < *best)) best = &candidate;
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

// The name under which a directory holds an entry: the exact spelling when it
// exists, else the first in byte order of the entries equal ignoring case.
std::optional<std::string> MatchEntry(const std::string& directory, std::string_view name) {
  const std::string exact = JoinPath(directory, name);
  if (kept.KnownDirectory(exact)) return std::string(name);
  struct stat status {};
  if (lstat(exact.c_str(), &status) == 0) return std::string(name);
  if (!kept.keeping()) {
    const std::optional<std::vector<std::string>> names = ReadListing(directory);
    return names ? FirstMatch(*names, name) : std::nullopt;
  }
  for (const auto& [folder, names] : kept.listings) {
    if (folder == directory) return FirstMatch(names, name);
  }
  std::optional<std::vector<std::string>> names = ReadListing(directory);
  if (!names) return std::nullopt;
  kept.listings.emplace_back(directory, std::move(*names));
  return FirstMatch(kept.listings.back().second, name);
}

std::vector<std::string_view> SplitComponents(std::string_view path) {
  std::vector<std::string_view> components;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (end > start) components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

int WriteErrorFromErrno(int error) {
  switch (error) {
    case EIO:
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskWriteError;
    case EBADF:  // the descriptor does not allow writing
      return kAccessDenied;
    default:
      return DosErrorFromErrno(error);
  }
}

int ReadErrorFromErrno(int error) {
  switch (error) {
    case EBADF:  // the descriptor does not allow reading
      return kAccessDenied;
    default:
      return DosErrorFromErrno(error);
  }
}

int OpenRetrying(const std::string& path, int flags, mode_t permissions = 0) {
  int fd;
  do {
    fd = open(path.c_str(), flags, permissions);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The lock a sharing code takes: deny all and deny read an exclusive one,
// deny write a shared one, compatibility and deny none none.
bool SharingLock(uint8_t mode, int* lock_type) {
  switch ((mode >> 4) & 7) {
    case 0:
    case 4:
      *lock_type = kNoLock;
      return true;
    case 1:
    case 3:
      *lock_type = F_WRLCK;
      return true;
    case 2:
      *lock_type = F_RDLCK;
      return true;
    default:
      return false;
  }
}

int LockWholeFile(int fd, int lock_type, int command) {
  struct flock lock {};
  lock.l_type = static_cast<short>(lock_type);
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end of the file, however far it grows
  int result;
  do {
    result = fcntl(fd, command, &lock);
  } while (result < 0 && errno == EINTR);
  if (result == 0) return kNoError;
  // A lock another opener holds: DOS's open answers a sharing conflict so.
  if (errno == EAGAIN || errno == EACCES) return kAccessDenied;
  return DosErrorFromErrno(errno);
}

FileIdentity IdentityOf(const struct stat& status) {
  FileIdentity identity;
  identity.device = static_cast<uint64_t>(status.st_dev);
  identity.inode = static_cast<uint64_t>(status.st_ino);
  identity.links = static_cast<uint64_t>(status.st_nlink);
  if (S_ISREG(status.st_mode)) {
    identity.kind = FileKind::kRegular;
  } else if (S_ISDIR(status.st_mode)) {
    identity.kind = FileKind::kDirectory;
  } else if (S_ISLNK(status.st_mode)) {
    identity.kind = FileKind::kLink;
  } else if (S_ISFIFO(status.st_mode)) {
    identity.kind = FileKind::kFifo;
  } else if (S_ISSOCK(status.st_mode)) {
    identity.kind = FileKind::kSocket;
  } else if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
    identity.kind = FileKind::kDevice;
    // The empty device is known by its device number, whatever it is called.
    struct stat null_status {};
    identity.null_device = S_ISCHR(status.st_mode) && stat("/dev/null", &null_status) == 0 &&
                           S_ISCHR(null_status.st_mode) && null_status.st_rdev == status.st_rdev;
  } else {
    identity.kind = FileKind::kOther;
  }
  return identity;
}

RefusedFileReporter refused_file_reporter = nullptr;
// The files refused for their kind so far: each is told once, however
// often the door looks for it (a figure in every screen, say).
std::vector<std::string> refusals_told;

// What an open that takes files (and perhaps FIFOs) refuses: anything else
// but the empty device. A directory is refused on its own (as DOS refuses
// one), and a link is for the open to follow or refuse.
bool RefusedKind(const struct stat& status, FileKinds kinds) {
  if (kinds == FileKinds::kAny) return false;
  if (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode) || S_ISLNK(status.st_mode)) return false;
  if (S_ISFIFO(status.st_mode) && kinds == FileKinds::kFilesAndFifos) return false;
  return !IdentityOf(status).null_device;
}

int RefuseKind(const std::string& host_path, const struct stat& status) {
  if (std::find(refusals_told.begin(), refusals_told.end(), host_path) == refusals_told.end()) {
    refusals_told.push_back(host_path);
    const std::string line =
        host_path + " is " + std::string(FileKindName(IdentityOf(status).kind)) + ", not a regular file: not used.";
    if (refused_file_reporter != nullptr) refused_file_reporter(line);
  }
  // The reason is the kind, which no errno value tells.
  errno = 0;
  return kAccessDenied;
}

// Whether what the name leads to is refused before it is even opened (a
// device's open may act: a modem line raises its signals). The open file
// is looked at again, as the name may lead elsewhere by then.
bool RefusedBeforeOpen(const std::string& host_path, FileKinds kinds, bool follow, int* error) {
  struct stat status {};
  if (kinds == FileKinds::kAny) return false;
  if ((follow ? stat(host_path.c_str(), &status) : lstat(host_path.c_str(), &status)) != 0) return false;
  if (!RefusedKind(status, kinds)) return false;
  *error = RefuseKind(host_path, status);
  return true;
}

// Makes a freshly opened descriptor a DOS file: no directories, no kind the
// caller did not ask for, blocking I/O from here on, the
// sharing lock held, and for a create the old contents gone (only now,
// under the lock).
int FinishOpen(int fd, int lock_type, bool truncate, const std::string& host_path, FileKinds kinds) {
  struct stat status {};
  int error = kNoError;
  if (fstat(fd, &status) != 0) {
    error = DosErrorFromErrno(errno);
  } else if (S_ISDIR(status.st_mode)) {
    error = kAccessDenied;
  } else if (RefusedKind(status, kinds)) {
    close(fd);
    return RefuseKind(host_path, status);
  } else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    error = DosErrorFromErrno(errno);
  } else if (lock_type != kNoLock) {
    error = LockWholeFile(fd, lock_type, kSetLock);
    // A file deleted between the open and the lock (by the opener that
    // held it) is no longer the name's: DOS would have refused the open
    // while that opener held the file, so this answers the same and a
    // retry finds the name's new file instead of writing into the gone one.
    if (error == kNoError && fstat(fd, &status) == 0 && status.st_nlink == 0) error = kAccessDenied;
  }
  if (error == kNoError && truncate && S_ISREG(status.st_mode) && ftruncate(fd, 0) != 0) {
    error = WriteErrorFromErrno(errno);
  }
  if (error != kNoError) close(fd);
  return error;
}

// Opens a descriptor for a DOS access code (0 read, 1 write, 2 read-write)
// that can carry the sharing lock. An exclusive lock needs a descriptor open
// for writing and a shared one a descriptor open for reading, so a reader
// that denies all or a writer that denies writing opens read-write when it
// may. When it may not, the lock becomes the one its descriptor can carry: a
// reader takes a shared lock, which still shuts out every opener that could
// change the file under it (and a reader that cannot write has nothing to
// guard from other readers); a writer takes an exclusive lock, refusing more
// openers than asked rather than fewer.
int OpenForAccess(const std::string& path, int access, int flags, mode_t permissions, int* lock_type) {
  constexpr int kAccessFlags[] = {O_RDONLY, O_WRONLY, O_RDWR};
  const bool widen = (access == 0 && *lock_type == F_WRLCK) || (access == 1 && *lock_type == F_RDLCK);
  if (widen) {
    const int fd = OpenRetrying(path, O_RDWR | flags, permissions);
    if (fd >= 0) return fd;
    if (errno != EACCES && errno != EPERM && errno != EROFS && errno != ETXTBSY) return fd;
    *lock_type = access == 0 ? F_RDLCK : F_WRLCK;
  }
  return OpenRetrying(path, kAccessFlags[access] | flags, permissions);
}

}  // namespace

int DosErrorFromErrno(int error) {
  switch (error) {
    case 0:
      return kNoError;
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EBADF:
      return kInvalidHandle;
    case EINVAL:
      return kInvalidFunction;
    case EXDEV:
      return kNotSameDevice;
    case EIO:
      return kDiskReadError;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskWriteError;
    default:
      // EACCES, EPERM, EROFS, EISDIR, ETXTBSY, EBUSY, ENOTEMPTY, a lock
      // held elsewhere, and whatever else refuses the operation.
      return kAccessDenied;
  }
}

std::optional<std::string> HostPath(std::string_view dos_path) {
  if (dos_path.empty() || dos_path.find('\0') != std::string_view::npos) return std::nullopt;
  std::string path;
  if (dos_path.size() >= 2 && dos_path[1] == ':' && IsAsciiLetter(dos_path[0])) {
    std::optional<std::string> root = DriveRoot(dos_path[0]);
    if (!root) return std::nullopt;
    path = std::move(*root);
    dos_path.remove_prefix(2);
  } else if (IsSeparator(dos_path.front())) {
    path = "/";
  } else if (kept.keeping() && !kept.working_directory.empty()) {
    path = kept.working_directory;
  } else {
    path = WorkingDirectory();
    if (path.empty()) path = ".";
    if (kept.keeping()) kept.working_directory = path;
  }
  const std::vector<std::string_view> components = SplitComponents(dos_path);
  for (size_t i = 0; i < components.size(); ++i) {
    const std::string_view component = components[i];
    if (component == ".") continue;
    // Every component is looked up in a directory that must exist.
    if (!IsDirectory(path)) return std::nullopt;
    // ".." is left to the kernel, which knows where a symbolic link leads.
    std::optional<std::string> name = component == ".." ? std::string("..") : MatchEntry(path, component);
    if (!name) {
      if (i + 1 < components.size()) return std::nullopt;
      name = std::string(component);
    }
    path = JoinPath(path, *name);
  }
  return path;
}

DirectoryListingsKept::DirectoryListingsKept() { ++kept.holders; }

DirectoryListingsKept::~DirectoryListingsKept() {
  if (--kept.holders == 0) kept.Forget();
}

uint64_t DirectoryListingsRead() { return kept.read; }

std::string DosPath(std::string_view host_path) {
  std::string path(host_path);
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

DosFile::DosFile(DosFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), access_(other.access_) {}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    access_ = other.access_;
  }
  return *this;
}

DosFile::~DosFile() {
  if (fd_ >= 0) close(fd_);
}

void SetRefusedFileReporter(RefusedFileReporter reporter) { refused_file_reporter = reporter; }

int DosFile::Open(std::string_view dos_path, uint8_t mode, FileKinds kinds) {
  return OpenExisting(dos_path, mode, kinds, true);
}

int DosFile::OpenWithoutFollowing(std::string_view dos_path, uint8_t mode, FileKinds kinds) {
  return OpenExisting(dos_path, mode, kinds, false);
}

int DosFile::OpenExisting(std::string_view dos_path, uint8_t mode, FileKinds kinds, bool follow_links) {
  if (fd_ >= 0) Close();
  const int access = mode & 7;
  int lock_type = kNoLock;
  if (access > 2 || !SharingLock(mode, &lock_type)) return kInvalidAccessCode;
  const std::optional<std::string> host = HostPath(dos_path);
  if (!host) return kPathNotFound;
  if (int refused = kNoError; RefusedBeforeOpen(*host, kinds, follow_links, &refused)) return refused;
  // O_NONBLOCK keeps a FIFO from hanging the open; FinishOpen clears it.
  const int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow_links ? 0 : O_NOFOLLOW);
  const int fd = OpenForAccess(*host, access, flags, 0, &lock_type);
  if (fd < 0) return DosErrorFromErrno(errno);
  if (const int error = FinishOpen(fd, lock_type, false, *host, kinds); error != kNoError) return error;
  fd_ = fd;
  access_ = access;
  return kNoError;
}

int DosFile::Create(std::string_view dos_path, uint8_t mode, FileKinds kinds) {
  return OpenCreating(dos_path, mode, true, 0, kinds);
}

int DosFile::OpenOrCreate(std::string_view dos_path, uint8_t mode, FileKinds kinds) {
  return OpenCreating(dos_path, mode, false, 0, kinds);
}

int DosFile::CreateNew(std::string_view dos_path, uint8_t mode) {
  return OpenCreating(dos_path, mode, false, O_EXCL | O_NOFOLLOW, FileKinds::kFilesOnly);
}

int DosFile::OpenOrCreateNoFollow(std::string_view dos_path, uint8_t mode, FileIdentity* facts) {
  *facts = FileIdentity{};
  const int error = OpenCreating(dos_path, mode, false, O_NOFOLLOW, FileKinds::kFilesOnly);
  if (error == kNoError) return Facts(facts);
  const std::optional<std::string> host = HostPath(dos_path);
  struct stat status {};
  if (host && lstat(host->c_str(), &status) == 0) *facts = IdentityOf(status);
  return error;
}

int DosFile::Facts(FileIdentity* facts) const {
  if (fd_ < 0) return kFileNotOpen;
  struct stat status {};
  if (fstat(fd_, &status) != 0) return DosErrorFromErrno(errno);
  *facts = IdentityOf(status);
  return kNoError;
}

int DosFile::OpenCreating(std::string_view dos_path, uint8_t mode, bool truncate, int extra_flags, FileKinds kinds) {
  if (fd_ >= 0) Close();
  const int access = (mode & 7) == 1 ? 1 : 2;
  int lock_type = kNoLock;
  if ((mode & 7) > 2 || !SharingLock(mode, &lock_type)) return kInvalidAccessCode;
  const std::optional<std::string> host = HostPath(dos_path);
  if (!host) return kPathNotFound;
  const bool follow = (extra_flags & O_NOFOLLOW) == 0;
  if (int refused = kNoError; RefusedBeforeOpen(*host, kinds, follow, &refused)) return refused;
  // Not O_TRUNC: the old contents go only once the sharing lock is held.
  const int flags = O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | extra_flags;
  kept.Forget();
  const int fd = OpenForAccess(*host, access, flags, 0644, &lock_type);
  if (fd < 0) return DosErrorFromErrno(errno);
  if (const int error = FinishOpen(fd, lock_type, truncate, *host, kinds); error != kNoError) return error;
  fd_ = fd;
  access_ = access;
  return kNoError;
}

int DosFile::Read(void* buffer, size_t size, size_t* read_count) {
  size_t got = 0;
  int error = kNoError;
  if (fd_ < 0) {
    error = kFileNotOpen;
  } else if (access_ == 1) {
    error = kAccessDenied;
  }
  // A block read comes whole unless the file ends, as DOS gives it.
  while (error == kNoError && got < size) {
    const ssize_t count = read(fd_, static_cast<char*>(buffer) + got, size - got);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) error = ReadErrorFromErrno(errno);
    if (count <= 0) break;
    got += static_cast<size_t>(count);
  }
  if (read_count != nullptr) *read_count = got;
  return error;
}

int DosFile::Write(const void* data, size_t size) {
  if (fd_ < 0) return kFileNotOpen;
  if (access_ == 0) return kAccessDenied;
  size_t written = 0;
  while (written < size) {
    const ssize_t count = write(fd_, static_cast<const char*>(data) + written, size - written);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return WriteErrorFromErrno(errno);
    // A write that takes nothing would never finish.
    if (count == 0) return kDiskWriteError;
    written += static_cast<size_t>(count);
  }
  return kNoError;
}

int DosFile::Seek(int64_t position) {
  if (fd_ < 0) return kFileNotOpen;
  if (position < 0) return kInvalidFunction;
  if (lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) return DosErrorFromErrno(errno);
  return kNoError;
}

int DosFile::Size(int64_t* size) {
  if (fd_ < 0) return kFileNotOpen;
  struct stat status {};
  if (fstat(fd_, &status) != 0) return DosErrorFromErrno(errno);
  if (size != nullptr) *size = static_cast<int64_t>(status.st_size);
  return kNoError;
}

int DosFile::Truncate(int64_t size) {
  if (fd_ < 0) return kFileNotOpen;
  if (access_ == 0) return kAccessDenied;
  if (size < 0) return kInvalidFunction;
  int result;
  do {
    result = ftruncate(fd_, static_cast<off_t>(size));
  } while (result < 0 && errno == EINTR);
  return result == 0 ? kNoError : WriteErrorFromErrno(errno);
}

int DosFile::TryLockExclusive() {
  if (fd_ < 0) return kFileNotOpen;
  const int error = LockWholeFile(fd_, F_WRLCK, kSetLock);
  if (error == kAccessDenied) return kLockViolation;
  // A descriptor open for reading only cannot carry an exclusive lock.
  return error == kInvalidHandle ? kAccessDenied : error;
}

int DosFile::TakePermissionsOf(const DosFile& model_file) {
  if (fd_ < 0) return kFileNotOpen;
  struct stat model {};
  if (model_file.fd_ < 0 || fstat(model_file.fd_, &model) != 0) return kNoError;
  // The owner first, as changing it clears the set-user and set-group bits.
  if (fchown(fd_, model.st_uid, model.st_gid) != 0) {
    // Only a privileged process may give a file away, but any process may
    // give it a group it belongs to. What cannot be kept stays as it is.
    [[maybe_unused]] const int group_kept = fchown(fd_, static_cast<uid_t>(-1), model.st_gid);
  }
  if (fchmod(fd_, model.st_mode & 07777) != 0) return DosErrorFromErrno(errno);
  return kNoError;
}

int DosFile::SetPermissions(uint32_t bits) {
  if (fd_ < 0) return kFileNotOpen;
  if (fchmod(fd_, static_cast<mode_t>(bits & 07777)) != 0) return DosErrorFromErrno(errno);
  return kNoError;
}

int DosFile::Sync() {
  if (fd_ < 0) return kFileNotOpen;
  if (fsync(fd_) == 0) return kNoError;
  // A device or pipe has nothing to make durable.
  if (errno == EINVAL || errno == EROFS) return kNoError;
  return WriteErrorFromErrno(errno);
}

int DosFile::Close() {
  if (fd_ < 0) return kFileNotOpen;
  const int result = close(std::exchange(fd_, -1));
  // After EINTR the descriptor is gone all the same; retrying could close
  // a descriptor another part of the program has just been given.
  if (result < 0 && errno != EINTR) return WriteErrorFromErrno(errno);
  return kNoError;
}

bool FileExists(std::string_view dos_path) {
  const std::optional<std::string> host = HostPath(dos_path);
  struct stat status {};
  return host && stat(host->c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

std::string FollowLinks(std::string_view dos_path) {
  const std::optional<std::string> host = HostPath(dos_path);
  if (!host) return std::string(dos_path);
  std::string path = *host;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) break;
    const std::optional<std::string> target = ReadLink(path.c_str());
    if (!target || target->empty()) break;
    // A relative target is relative to the folder the link is in.
    path = target->front() == '/' ? *target : path.substr(0, path.rfind('/') + 1) + *target;
  }
  return DosPath(path);
}

bool DirectoryWritable(std::string_view dos_path) {
  const std::optional<std::string> host = HostPath(dos_path);
  return host && IsDirectory(*host) && access(host->c_str(), W_OK | X_OK) == 0;
}

bool DirectoryExists(std::string_view dos_path) {
  const std::optional<std::string> host = HostPath(dos_path);
  return host && IsDirectory(*host);
}

int DeleteFile(std::string_view dos_path) {
  const std::optional<std::string> host = HostPath(dos_path);
  if (!host) return kPathNotFound;
  kept.Forget();
  return unlink(host->c_str()) == 0 ? kNoError : DosErrorFromErrno(errno);
}

int ReplaceFile(std::string_view from_path, std::string_view to_path) {
  const std::optional<std::string> from = HostPath(from_path);
  const std::optional<std::string> to = HostPath(to_path);
  if (!from || !to) return kPathNotFound;
  kept.Forget();
  if (rename(from->c_str(), to->c_str()) != 0) return DosErrorFromErrno(errno);
  // The rename lives in the directory; make it durable like the data was.
  const size_t slash = to->rfind('/');
  const std::string directory =
      slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : to->substr(0, slash);
  const int fd = OpenRetrying(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    // Some file systems cannot sync a directory; the rename stands anyway.
    fsync(fd);
    close(fd);
  }
  return kNoError;
}

std::string CurrentDirectory() { return DosPath(WorkingDirectory()); }

int ChangeDirectory(std::string_view dos_path) {
  const std::optional<std::string> host = HostPath(dos_path);
  if (!host) return kPathNotFound;
  kept.Forget();
  if (chdir(host->c_str()) == 0) return kNoError;
  // A directory that is not there is a missing path to DOS, not a missing file.
  return errno == ENOENT ? kPathNotFound : DosErrorFromErrno(errno);
}

std::string ProgramPath() {
  if (std::optional<std::string> path = ReadLink("/proc/self/exe")) {
    // A program file replaced while it runs is shown as "... (deleted)"; its
    // name is still the one to go by.
    constexpr std::string_view kDeleted = " (deleted)";
    struct stat status {};
    if (path->ends_with(kDeleted) && lstat(path->c_str(), &status) != 0) {
      path->resize(path->size() - kDeleted.size());
    }
    return DosPath(*path);
  }
#if defined(__linux__)
  // Without /proc, the name the program was started by, resolved against the
  // current directory (still the one it was started in at start-up).
  if (const auto* name = reinterpret_cast<const char*>(getauxval(AT_EXECFN)); name != nullptr) {
    if (char* resolved = realpath(name, nullptr); resolved != nullptr) {
      std::string path(resolved);
      std::free(resolved);
      return DosPath(path);
    }
  }
#endif
  return std::string();
}

std::optional<std::string> GetEnvironment(std::string_view name) {
  if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos) {
    return std::nullopt;
  }
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}


FileIdentity EntryIdentity(std::string_view dos_path) {
  const std::optional<std::string> host = HostPath(dos_path);
  struct stat status {};
  if (!host || lstat(host->c_str(), &status) != 0) return FileIdentity{};
  return IdentityOf(status);
}

FileIdentity OpenFileIdentity(const DosFile& file) {
  struct stat status {};
  if (!file.is_open() || fstat(file.descriptor(), &status) != 0) return FileIdentity{};
  return IdentityOf(status);
}

int StopWritesWaiting(DosFile& file) {
  if (!file.is_open()) return kFileNotOpen;
  const int flags = fcntl(file.descriptor(), F_GETFL);
  if (flags < 0 || fcntl(file.descriptor(), F_SETFL, flags | O_NONBLOCK) != 0) return DosErrorFromErrno(errno);
  return kNoError;
}

}  // namespace quelm::platform
