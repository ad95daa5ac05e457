// DOS files on a POSIX file system. Paths are DOS-form strings as the BBS's
// files hold them (backslashes, an optional drive letter, any letter case);
// they are resolved here, one component at a time and ignoring case, and
// sharing modes become open-file-description locks (advisory: they hold
// between openers that take them, which every DosFile with a sharing mode
// does, also on other nodes over a network file system).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quelm::platform {

// DOS run-time I/O error numbers.
enum DosError : int {
  kNoError = 0,
  kInvalidFunction = 1,  // an argument the operation cannot take (a negative position)
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kInvalidAccessCode = 12,  // a mode byte with an access or sharing code DOS does not know
  kNotSameDevice = 17,       // a replace across two file systems
  // DOS's extended error for a sharing conflict. An open that conflicts
  // answers kAccessDenied, as DOS's open function does.
  kSharingViolation = 32,
  // A lock another opener holds, as DOS's lock function answers.
  kLockViolation = 33,
  kDiskReadError = 100,
  kDiskWriteError = 101,
  kFileNotAssigned = 102,
  kFileNotOpen = 103,
};

// The DOS access and sharing mode byte: the low three bits choose read (0),
// write (1) or read-write (2); bits 4 to 6 choose compatibility (0), deny all
// (1), deny write (2), deny read (3) or deny none (4).
namespace file_mode {
constexpr uint8_t kReadDenyWrite = 32;
constexpr uint8_t kReadWriteDenyAll = 18;
constexpr uint8_t kReadDenyNone = 64;
constexpr uint8_t kReadWriteDenyNone = 66;
constexpr uint8_t kReadWriteDenyWrite = 34;
constexpr uint8_t kWriteDenyAll = 17;
constexpr uint8_t kReadWriteCompatible = 2;
}  // namespace file_mode

// Maps a host errno value to the nearest DOS error number.
int DosErrorFromErrno(int error);

// The host path of a DOS path: drive letters through DOS_DRIVE_<letter>,
// each existing component matched ignoring case, a missing last component
// spelt as given. Relative paths start at the current directory ("C:name"
// starts at drive C's mapped directory). Nothing when the path is empty,
// holds a NUL, has a drive letter that is not mapped, or a directory on the
// way is missing.
std::optional<std::string> HostPath(std::string_view dos_path);
// The DOS form of a host path: slashes become backslashes.
std::string DosPath(std::string_view host_path);

// While an object of this class lives (the door's start-up, which opens a
// dozen files in two or three folders), each folder is listed at most once
// for the case-insensitive lookup, and the folders on the way to a file are
// looked at once. A file the door creates, renames or deletes meanwhile
// makes it forget what it kept; so does the end of the object's life, since
// node messages, the wall and its new file can appear at any time after.
// An exact spelling is always looked up afresh.
class DirectoryListingsKept {
 public:
  DirectoryListingsKept();
  ~DirectoryListingsKept();
  DirectoryListingsKept(const DirectoryListingsKept&) = delete;
  DirectoryListingsKept& operator=(const DirectoryListingsKept&) = delete;
};
// How many folder listings the lookup has read so far, for tests.
uint64_t DirectoryListingsRead();

// What a file is, as the open file itself tells (its name may be made to
// lead elsewhere meanwhile by whoever may write its folder), for the choice
// between taking it and refusing it.
// A terminal is told apart from other devices only for an open descriptor
// (DescriptorKind), where it can be asked.
enum class FileKind : uint8_t { kMissing, kRegular, kDirectory, kLink, kFifo, kSocket, kTerminal, kDevice, kOther };

struct FileIdentity {
  FileKind kind = FileKind::kMissing;
  uint64_t links = 0;  // the names the file has (hard links)
  // The file system and the file on it: the same pair is the same file,
  // whatever name it was reached by.
  uint64_t device = 0;
  uint64_t inode = 0;
  // The system's empty device (/dev/null), which reads as an empty file.
  bool null_device = false;

  bool SameFileAs(const FileIdentity& other) const {
    return kind != FileKind::kMissing && kind == other.kind && device == other.device && inode == other.inode;
  }
};

// What an open takes. By default a regular file, and the empty device
// /dev/null, which reads as an empty file (sysops link unwanted files to
// it): a FIFO would hold a read until some writer writes, for ever if none
// does, and a device (a link to /dev/zero) may never end, so any other kind
// is refused before a byte is read, as a file the door may not open
// (kAccessDenied), and the refusal is told once per file (see
// SetRefusedFileReporter). A caller that reads a FIFO with a bound of its
// own (a drop file a wrapper hands over as /dev/fd/63) asks for files and
// FIFOs; one that refuses other kinds in its own words asks for any kind.
enum class FileKinds : uint8_t { kFilesOnly, kFilesAndFifos, kAny };

// Where a refusal for the file's kind is told: one line that names the file
// and its kind. The door sends it to its log.
using RefusedFileReporter = void (*)(std::string_view line);
void SetRefusedFileReporter(RefusedFileReporter reporter);

// A file opened with a DOS mode. Closing is automatic; every operation
// answers with a DOS error number (0 = success).
class DosFile {
 public:
  DosFile() = default;
  DosFile(DosFile&& other) noexcept;
  DosFile& operator=(DosFile&& other) noexcept;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  ~DosFile();

  // Opens an existing file with the mode byte. A sharing conflict answers
  // kAccessDenied. A file already open in this object is closed first.
  int Open(std::string_view dos_path, uint8_t mode, FileKinds kinds = FileKinds::kFilesOnly);
  // Creates the file, or truncates it when it exists, for writing (and
  // reading, unless the mode says write only) with the mode byte's sharing.
  // The file is truncated only once its sharing lock is held, so a file
  // another opener denies is left whole.
  int Create(std::string_view dos_path, uint8_t mode, FileKinds kinds = FileKinds::kFilesOnly);
  // Opens the file, creating it empty when there is none; never truncates,
  // so two writers that both find no file do not wipe each other's lines.
  int OpenOrCreate(std::string_view dos_path, uint8_t mode, FileKinds kinds = FileKinds::kFilesOnly);
  // Creates a file that must not exist yet. Whatever is there (a file, a
  // directory, a symbolic link) makes it fail with kAccessDenied; a link is
  // never followed, so a planted one cannot send the writes elsewhere.
  int CreateNew(std::string_view dos_path, uint8_t mode);
  // Opens the file, creating it empty when there is none, but never through
  // a symbolic link: a link at the name makes it fail. *facts tells what
  // stands at the name: the open file's kind and links, or, when the open
  // fails, what is there (a link, a directory), else kMissing.
  int OpenOrCreateNoFollow(std::string_view dos_path, uint8_t mode, FileIdentity* facts);
  // The kind and link count of the open file.
  int Facts(FileIdentity* facts) const;
  // Reads up to size bytes; *read_count tells how many came (0 at the end).
  int Read(void* buffer, size_t size, size_t* read_count);
  // Writes all size bytes, or fails.
  int Write(const void* data, size_t size);
  int Seek(int64_t position);
  int Size(int64_t* size);
  int Truncate(int64_t size);
  // Takes an exclusive lock on the whole file (beyond the sharing mode; it
  // replaces this file's sharing lock), or answers kLockViolation at once
  // while another opener holds one. Needs a file open for writing. It never
  // waits: the door waits between tries, so that its session goes on.
  int TryLockExclusive();
  // Gives this file the permission bits of the model, an open file, and, as
  // far as the system lets this process, its owner and group. Nothing
  // happens when the model is not open.
  int TakePermissionsOf(const DosFile& model);
  // Sets this file's permission bits, as given (the umask plays no part).
  int SetPermissions(uint32_t bits);
  // Makes what was written durable.
  int Sync();
  int Close();
  bool is_open() const { return fd_ >= 0; }
  int descriptor() const { return fd_; }
  // Opens an existing file as Open does, but never through a symbolic link
  // in the last place: a link there answers kPathNotFound. For names that
  // other users may plant.
  int OpenWithoutFollowing(std::string_view dos_path, uint8_t mode, FileKinds kinds = FileKinds::kFilesOnly);

 private:
  int OpenExisting(std::string_view dos_path, uint8_t mode, FileKinds kinds, bool follow_links);
  int OpenCreating(std::string_view dos_path, uint8_t mode, bool truncate, int extra_flags, FileKinds kinds);
  int fd_ = -1;
  // The access the mode byte asked for (0 read, 1 write, 2 read-write); the
  // descriptor may allow more, to carry an exclusive lock.
  int access_ = 0;
};

bool FileExists(std::string_view dos_path);
// The file a path names once symbolic links are followed, in DOS form; the
// path itself (in host form) when it is no link.
std::string FollowLinks(std::string_view dos_path);
// True when this process may create and remove files in the directory.
bool DirectoryWritable(std::string_view dos_path);
bool DirectoryExists(std::string_view dos_path);
int DeleteFile(std::string_view dos_path);
// Replaces to_path by from_path in one step (readers see the old file or the
// new one, never neither). An existing target keeps its spelling on disk.
int ReplaceFile(std::string_view from_path, std::string_view to_path);
// The current directory in DOS form, with no trailing backslash except at
// the root ("\srv\bbs", "\").
std::string CurrentDirectory();
int ChangeDirectory(std::string_view dos_path);
// The program file's own full path in DOS form (empty when the system
// cannot tell).
std::string ProgramPath();
// Environment variables: nothing when the variable is not set.
std::optional<std::string> GetEnvironment(std::string_view name);


// What the name itself is, a symbolic link not followed; kMissing when
// nothing is there or the path cannot be resolved.
FileIdentity EntryIdentity(std::string_view dos_path);
// What the open file is; kMissing when none is open.
FileIdentity OpenFileIdentity(const DosFile& file);
// Makes a write that would wait (a FIFO nobody drains, a terminal stopped by
// flow control) fail at once instead. A regular file never waits anyway.
int StopWritesWaiting(DosFile& file);

}  // namespace quelm::platform
