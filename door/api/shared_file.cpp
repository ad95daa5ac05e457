#include "quelm/shared_file.h"

#include <algorithm>
#include <cerrno>
#include <span>

#include "door/core/data_folder.h"
#include "door/core/door_log.h"
#include "door/terminal/key_input.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/file_errors.h"
#include "platform/runtime.h"

namespace quelm::door {

namespace {

// The first read takes a small file whole; a longer one is read on in reads
// twice as large each time.
constexpr size_t kFirstReadBytes = 4096;
// A save takes milliseconds. A node that holds the lock this long is
// stopped, or its network file system is stuck: waiting longer would hold
// the caller for nothing, so the door ends with a run-time error instead.
constexpr int64_t kLockWaitNanoseconds = 30'000'000'000;
// How often the lock is tried again while another node holds it.
constexpr uint16_t kLockRetryMilliseconds = 100;

// The file's name with another extension (NAME.DAT: NAME.LCK).
std::string WithExtension(std::string_view name, std::string_view extension) {
  const size_t dot = name.find_last_of('.');
  return std::string(name.substr(0, dot)) + "." + std::string(extension);
}

// The section's work on one file: its path, its options and where it
// really lives.
class FileUnderLock {
 public:
  FileUnderLock(const std::string& path, const SharedFileOptions& options) : path_(path), options_(options) {}

  std::optional<std::string> Read() const {
    platform::DosFile file;
    std::string bytes;
    if (!ReadFile(file, bytes)) return std::nullopt;
    return bytes;
  }

  // Creates an empty file, unless another node made one meanwhile.
  void CreateIfMissing() const {
    const Place place = FindPlace();
    platform::DosFile lock = Lock(place);
    if (platform::FileExists(place.file)) return;
    platform::DosFile file;
    CreateOrFail(file, place.file, platform::file_mode::kReadWriteDenyNone, QUELM_HERE);
    // Group-writable whoever made it, and the lock made before it alike.
    ShareDataFile(file);
    lock.TakePermissionsOf(file);
    CloseOrFail(file, QUELM_HERE);
  }

  // Changes the file under its lock; true when it was saved.
  bool Replace(const SharedFile::Change& change) const {
    const Place place = FindPlace();
    {
      platform::DosFile file;
      platform::FileIdentity facts;
      const int error = Open(file, platform::file_mode::kReadDenyNone, &facts);
      if (error != platform::kFileNotFound) platform::FailOnError(error, QUELM_HERE, path_);
      if (error == 0 && (facts.links > 1 || !platform::DirectoryWritable(place.folder))) {
        file.Close();
        return ReplaceInPlace(change);
      }
    }
    platform::DosFile lock = Lock(place);
    // Under the lock, the file as it is now: another node may have replaced
    // it while this one waited.
    platform::DosFile file;
    std::string bytes;
    ReadFile(file, bytes);
    lock.TakePermissionsOf(file);  // the lock still works where this fails
    const std::optional<std::string> changed = change(bytes);
    if (!changed) return false;
    Save(place, file, *changed);
    return true;
  }

 private:
  // Where the file really lives: at its path, or where a symbolic link
  // there leads (one file shared by several door folders). The lock and the
  // new file lie beside that file, so that door folders sharing it share
  // them too; they keep the names the path gives.
  struct Place {
    std::string file;
    std::string folder;  // with its trailing backslash
    std::string lock;
    std::string new_file;
  };

  Place FindPlace() const {
    Place place;
    place.file = platform::FollowLinks(path_);
    const size_t cut = place.file.find_last_of("\\/");
    place.folder = cut == std::string::npos ? std::string() : place.file.substr(0, cut + 1);
    const size_t name_cut = path_.find_last_of("\\/");
    const std::string_view name =
        name_cut == std::string::npos ? std::string_view(path_) : std::string_view(path_).substr(name_cut + 1);
    place.lock = place.folder + (options_.lock_name.empty() ? WithExtension(name, "LCK") : options_.lock_name);
    place.new_file =
        place.folder + (options_.new_file_name.empty() ? WithExtension(name, "NEW") : options_.new_file_name);
    return place;
  }

  void Log(std::string_view line) const {
    if (options_.log) {
      options_.log(line);
    } else {
      WriteLogLine(line);
    }
  }

  static std::string LogPath(const std::string& dos_path) { return platform::HostPath(dos_path).value_or(dos_path); }

  // Reads the file from where it stands, as far as holds_enough needs.
  std::string ReadAll(platform::DosFile& file) const {
    std::string bytes;
    size_t chunk = kFirstReadBytes;
    while (bytes.size() < options_.max_bytes && !(options_.holds_enough && options_.holds_enough(bytes))) {
      const size_t wanted = std::min(chunk, options_.max_bytes - bytes.size());
      const size_t held = bytes.size();
      bytes.resize(held + wanted);
      const size_t got = ReadOrFail(file, std::span<char>(bytes).subspan(held), QUELM_HERE);
      bytes.resize(held + got);
      if (got < wanted) break;  // a read comes whole unless the file ends
      chunk *= 2;
    }
    return bytes;
  }

  // Takes the lock of an open file, trying again while another node holds
  // it. Between tries the session goes on (its clock, the carrier watch, a
  // request to end the door), and a lock still held after the bound ends
  // the door with a run-time error, which the log shows.
  void WaitForLock(platform::DosFile& file) const {
    platform::Clock& clock = platform::TheClock();
    const int64_t give_up = clock.MonotonicNanoseconds() + kLockWaitNanoseconds;
    for (;;) {
      const int error = file.TryLockExclusive();
      if (error == 0) return;
      if (error != platform::kLockViolation || clock.MonotonicNanoseconds() >= give_up) {
        platform::RunError(error, QUELM_HERE, platform::FailureDetail(file, error, errno));
      }
      if (options_.lock_pause) {
        options_.lock_pause(kLockRetryMilliseconds);
      } else {
        quelm::DoorDelay(kLockRetryMilliseconds);
      }
    }
  }

  // What is wrong with a lock file that is not the door's own plain file.
  static std::string LockRefusal(const platform::FileIdentity& facts) {
    switch (facts.kind) {
      case platform::FileKind::kLink: return "a symbolic link";
      case platform::FileKind::kDirectory: return "Is a directory";
      case platform::FileKind::kFifo: return "a FIFO";
      case platform::FileKind::kDevice: return "a device";
      case platform::FileKind::kRegular:
        return "a second name of another file (" + std::to_string(facts.links) + " links)";
      default: return "not a regular file";
    }
  }

  // Takes the file's lock. The lock file is never replaced, so every node
  // that waits on it locks the same file as the node that holds it. It lies
  // in a folder other users may write, so what stands at its name is used
  // only when it is a file of its own: a planted link, or a second name of
  // some other file, would be given the shared file's permissions. The lock
  // ends with the returned file.
  platform::DosFile Lock(const Place& place) const {
    platform::DosFile lock;
    platform::FileIdentity facts;
    const int error = lock.OpenOrCreateNoFollow(place.lock, platform::file_mode::kReadWriteDenyNone, &facts);
    const bool own_file = facts.kind == platform::FileKind::kRegular && facts.links == 1;
    if (facts.kind != platform::FileKind::kMissing && !own_file) {
      Log(LogPath(place.lock) + " is a link or not a regular file: " + options_.noun + " is not saved.");
      platform::RunError(platform::kAccessDenied, QUELM_HERE, LogPath(place.lock) + ": " + LockRefusal(facts));
    }
    platform::FailOnError(error, QUELM_HERE, place.lock);
    WaitForLock(lock);
    return lock;
  }

  static const char* KindName(platform::FileKind kind) {
    switch (kind) {
      case platform::FileKind::kFifo: return "a FIFO";
      case platform::FileKind::kDevice: return "a device";
      default: return "not a regular file";
    }
  }

  // Opens the file (through its links) and tells how many names it has. A
  // FIFO or a device there is refused: reading one could wait for ever or
  // never end, and a save would replace it.
  int Open(platform::DosFile& file, uint8_t mode, platform::FileIdentity* facts = nullptr) const {
    const int error = file.Open(path_, mode, platform::FileKinds::kAny);
    if (error != 0) return error;
    platform::FileIdentity found;
    platform::FailOnError(file.Facts(&found), QUELM_HERE, path_);
    if (found.kind != platform::FileKind::kRegular) {
      Log(LogPath(path_) + " is " + KindName(found.kind) + ": " + options_.noun + " is not used.");
      platform::RunError(platform::kAccessDenied, QUELM_HERE, LogPath(path_) + ": " + KindName(found.kind));
    }
    if (facts != nullptr) *facts = found;
    return 0;
  }

  // Reads the file as it is now into file (left open, so that a save can
  // take its permissions from it); false when there is none.
  bool ReadFile(platform::DosFile& file, std::string& bytes) const {
    bytes.clear();
    const int error = Open(file, platform::file_mode::kReadDenyNone);
    if (error == platform::kFileNotFound) return false;
    // A file that exists but cannot be read is never replaced by an empty one.
    platform::FailOnError(error, QUELM_HERE, path_);
    bytes = ReadAll(file);
    return true;
  }

  // Under the lock: the new file is written beside the old one and put in
  // its place in one step, so a reader sees the old file or the new, and a
  // failed write leaves the old file whole. It keeps the permissions of the
  // old file (open in old_file, or closed when there was none) and, where
  // the door may set them, its owner and group.
  void Save(const Place& place, const platform::DosFile& old_file, const std::string& bytes) const {
    // A new file that is there (left by a crash or by another user, or
    // planted) is removed and the file made anew, never through a link.
    if (const int error = platform::DeleteFile(place.new_file); error != 0 && error != platform::kFileNotFound) {
      const std::string detail = platform::FailureDetail(place.new_file, error, errno);
      Log("Cannot remove " + LogPath(place.new_file) + ": " + options_.noun + " is not saved.");
      platform::RunError(error, QUELM_HERE, detail);
    }
    platform::DosFile file;
    platform::FailOnError(file.CreateNew(place.new_file, platform::file_mode::kWriteDenyAll), QUELM_HERE,
                          place.new_file);
    // Until the new file is in place, a failure removes it again.
    int error = file.TakePermissionsOf(old_file);
    // A file made where there was none is group-writable, as every file the
    // door creates in its data folder.
    if (!old_file.is_open()) ShareDataFile(file);
    if (error == 0) error = file.Write(bytes.data(), bytes.size());
    if (error == 0) error = file.Sync();
    if (const int close_error = file.Close(); error == 0) error = close_error;
    if (error == 0) error = platform::ReplaceFile(place.new_file, place.file);
    if (error != 0) {
      const std::string detail = platform::FailureDetail(place.new_file, error, errno);
      platform::DeleteFile(place.new_file);
      platform::RunError(error, QUELM_HERE, detail);
    }
  }

  // Where the file's folder may not be written but the file may, or where
  // the file has more than one name (door folders sharing it through hard
  // links, which a rename would part), it is rewritten in place under a
  // lock on the file itself. A crash in the middle of that write can tear
  // it: only these configurations are not safe.
  bool ReplaceInPlace(const SharedFile::Change& change) const {
    platform::DosFile file;
    platform::FailOnError(Open(file, platform::file_mode::kReadWriteDenyNone), QUELM_HERE, path_);
    WaitForLock(file);
    const std::optional<std::string> bytes = change(ReadAll(file));
    if (!bytes) return false;
    // Written first and cut after, so that a failure leaves no less than
    // the new file's lines.
    SeekOrFail(file, 0, QUELM_HERE);
    WriteOrFail(file, *bytes, QUELM_HERE);
    TruncateOrFail(file, static_cast<int64_t>(bytes->size()), QUELM_HERE);
    SyncOrFail(file, QUELM_HERE);
    CloseOrFail(file, QUELM_HERE);
    return true;
  }

  const std::string& path_;
  const SharedFileOptions& options_;
};

}  // namespace

std::string DataFilePath(std::string_view name) { return DataFolder() + std::string(name); }

SharedFile::SharedFile(std::string dos_path, SharedFileOptions options)
    : path_(std::move(dos_path)), options_(std::move(options)) {}

std::optional<std::string> SharedFile::Read() const { return FileUnderLock(path_, options_).Read(); }

void SharedFile::CreateIfMissing() const { FileUnderLock(path_, options_).CreateIfMissing(); }

bool SharedFile::Replace(const Change& change) const { return FileUnderLock(path_, options_).Replace(change); }

}  // namespace quelm::door
