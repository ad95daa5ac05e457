#include "app/wall_file.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <span>

#include "app/wall_export.h"
#include "door/core/data_folder.h"
#include "door/core/door_log.h"
#include "door/core/door_state.h"
#include "door/core/utilities.h"
#include "door/terminal/key_input.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/file_errors.h"
#include "platform/key_codes.h"
#include "platform/runtime.h"

namespace quelm {

namespace {

WallLinesState wall_lines;
// Set by a program other than the door (the sysop's tool): its wall path,
// its pause between lock tries and where its log lines go.
std::string wall_path_override;
std::function<void(uint16_t)> lock_pause;
std::function<void(std::string_view)> log_writer;

void LogWallLine(std::string_view text) {
  if (log_writer) {
    log_writer(text);
  } else {
    WriteLogLine(text);
  }
}

constexpr char kEndOfFile = static_cast<char>(platform::ascii::kSubstitute);  // Ctrl-Z ends a text file's data
// A line ends at CR, CR LF, Ctrl-Z or the end of the data, and at a lone LF:
// the door never writes one and a caller cannot type one, so it comes from a
// sysop who edited the file with a Linux editor.
constexpr std::string_view kLineEnds("\r\n\x1a", 3);
// Wall files are small; reading stops here so a huge file cannot eat memory.
constexpr size_t kMaxWallFileBytes = 1 << 20;
// The first read takes a wall of twelve full lines and more; a file whose
// twelve lines go on further is read on in reads twice as large each time.
constexpr size_t kFirstReadBytes = 4096;
// A save takes milliseconds. A node that holds the lock this long is
// stopped, or its network file system is stuck: waiting longer would hold
// the caller for nothing, so the door ends with a run-time error instead.
constexpr int64_t kLockWaitNanoseconds = 30'000'000'000;
// How often the lock is tried again while another node holds it.
constexpr uint16_t kLockRetryMilliseconds = 100;

// Where the wall really lives: QUELM.DAT beside the program, or the file a
// symbolic link QUELM.DAT leads to (one wall shared by several door
// folders). The lock and the new file lie beside that file, so that door
// folders sharing a wall share them too.
struct WallPlace {
  std::string wall;
  std::string folder;  // with its trailing backslash
  std::string LockPath() const { return folder + "QUELM.LCK"; }
  std::string NewPath() const { return folder + "QUELM.NEW"; }
};

WallPlace FindWall() {
  WallPlace place;
  place.wall = platform::FollowLinks(WallPath());
  const size_t cut = place.wall.find_last_of("\\/");
  place.folder = cut == std::string::npos ? std::string() : place.wall.substr(0, cut + 1);
  return place;
}

void ParseLine(int slot, std::string_view line) {
  line = line.substr(0, std::min(line.size(), kWallLineLength));
  const size_t colon = line.find(':');
  // A colon in the second or third place ends a colour prefix; anywhere
  // else the colon is part of the text and the slot keeps its old colour.
  if (colon == 1 || colon == 2) {
    wall_lines.colour[slot] = IntegerValue(line.substr(0, colon));
    wall_lines.text[slot] = std::string(line.substr(colon + 1));
  } else {
    wall_lines.text[slot] = std::string(line);
  }
}

// Where the line that starts at position ends, and where the next starts.
struct LineBounds {
  size_t end;
  size_t next;
};

LineBounds FindLine(std::string_view bytes, size_t position) {
  const size_t end = std::min(bytes.find_first_of(kLineEnds, position), bytes.size());
  size_t next = end;
  if (next < bytes.size() && bytes[next] != kEndOfFile) {
    ++next;
    if (bytes[end] == '\r' && next < bytes.size() && bytes[next] == '\n') ++next;
  }
  return {end, next};
}

// True when the bytes hold all that ParseWall uses of the file, so that
// reading more would change nothing: twelve whole lines, or the end of the
// data (a Ctrl-Z).
bool HoldsWholeWall(std::string_view bytes) {
  size_t position = 0;
  for (int slot = 0; slot < kWallSize; ++slot) {
    if (position >= bytes.size()) return false;
    if (bytes[position] == kEndOfFile) return true;
    const LineBounds line = FindLine(bytes, position);
    if (line.end == bytes.size()) return false;
    // After a CR an LF may still come, which would belong to this line end.
    if (line.next == bytes.size() && bytes[line.end] == '\r' && slot + 1 < kWallSize) return false;
    position = line.next;
  }
  return true;
}

// Reads the file from where it stands, as far as its twelfth line.
std::string ReadWall(platform::DosFile& file) {
  std::string bytes;
  size_t chunk = kFirstReadBytes;
  while (bytes.size() < kMaxWallFileBytes && !HoldsWholeWall(bytes)) {
    const size_t wanted = std::min(chunk, kMaxWallFileBytes - bytes.size());
    const size_t held = bytes.size();
    bytes.resize(held + wanted);
    const size_t got = ReadOrFail(file, std::span<char>(bytes).subspan(held), QUELM_HERE);
    bytes.resize(held + got);
    if (got < wanted) break;  // a read comes whole unless the file ends
    chunk *= 2;
  }
  return bytes;
}

// Takes the lock of an open file, trying again while another node holds it.
// Between tries the session goes on (its clock, the carrier watch, a request
// to end the door), and a lock still held after the bound ends the door with
// a run-time error, which the log shows.
void WaitForLock(platform::DosFile& file) {
  platform::Clock& clock = platform::TheClock();
  const int64_t give_up = clock.MonotonicNanoseconds() + kLockWaitNanoseconds;
  for (;;) {
    const int error = file.TryLockExclusive();
    if (error == 0) return;
    if (error != platform::kLockViolation || clock.MonotonicNanoseconds() >= give_up) {
      platform::RunError(error, QUELM_HERE, platform::FailureDetail(file, error, errno));
    }
    if (lock_pause) {
      lock_pause(kLockRetryMilliseconds);
    } else {
      DoorDelay(kLockRetryMilliseconds);
    }
  }
}

std::string LogPath(const std::string& dos_path) { return platform::HostPath(dos_path).value_or(dos_path); }

// Takes the wall's lock. The lock file is never replaced, so every node that
// waits on it locks the same file as the node that holds it. It lies in a
// folder other users may write, so what stands at its name is used only
// when it is a file of its own: a planted link, or a second name of some
// other file, would be given the wall's permissions. The lock ends with the
// returned file.
// What is wrong with a QUELM.LCK that is not the door's own plain file.
std::string LockRefusal(const platform::FileIdentity& facts) {
  switch (facts.kind) {
    case platform::FileKind::kLink: return "a symbolic link";
    case platform::FileKind::kDirectory: return "Is a directory";
    case platform::FileKind::kFifo: return "a FIFO";
    case platform::FileKind::kDevice: return "a device";
    case platform::FileKind::kRegular: return "a second name of another file (" + std::to_string(facts.links) + " links)";
    default: return "not a regular file";
  }
}

platform::DosFile LockWall(const WallPlace& place) {
  platform::DosFile lock;
  platform::FileIdentity facts;
  const int error = lock.OpenOrCreateNoFollow(place.LockPath(), platform::file_mode::kReadWriteDenyNone, &facts);
  const bool own_file = facts.kind == platform::FileKind::kRegular && facts.links == 1;
  if (facts.kind != platform::FileKind::kMissing && !own_file) {
    LogWallLine(LogPath(place.LockPath()) + " is a link or not a regular file: the wall is not saved.");
    platform::RunError(platform::kAccessDenied, QUELM_HERE, LogPath(place.LockPath()) + ": " + LockRefusal(facts));
  }
  platform::FailOnError(error, QUELM_HERE, place.LockPath());
  WaitForLock(lock);
  return lock;
}

const char* KindName(platform::FileKind kind) {
  switch (kind) {
    case platform::FileKind::kFifo: return "a FIFO";
    case platform::FileKind::kDevice: return "a device";
    default: return "not a regular file";
  }
}

// Opens the wall (through its links, which is how folders share it) and
// tells how many names it has. A FIFO or a device there is refused: reading
// one could wait for ever or never end, and a save would replace it.
int OpenWall(platform::DosFile& file, uint8_t mode, platform::FileIdentity* facts = nullptr) {
  const int error = file.Open(WallPath(), mode, platform::FileKinds::kAny);
  if (error != 0) return error;
  platform::FileIdentity found;
  platform::FailOnError(file.Facts(&found), QUELM_HERE, WallPath());
  if (found.kind != platform::FileKind::kRegular) {
    LogWallLine(LogPath(WallPath()) + " is " + KindName(found.kind) + ": the wall is not used.");
    platform::RunError(platform::kAccessDenied, QUELM_HERE, LogPath(WallPath()) + ": " + KindName(found.kind));
  }
  if (facts != nullptr) *facts = found;
  return 0;
}

// Creates an empty wall file, unless another node made one meanwhile.
void CreateEmptyWall() {
  const WallPlace place = FindWall();
  platform::DosFile lock = LockWall(place);
  if (platform::FileExists(place.wall)) return;
  platform::DosFile file;
  CreateOrFail(file, place.wall, platform::file_mode::kReadWriteDenyNone, QUELM_HERE);
  // Group-writable whoever made it, and the lock made before it alike.
  ShareDataFile(file);
  lock.TakePermissionsOf(file);
  CloseOrFail(file, QUELM_HERE);
}

// Reads the wall file as it is now into file (left open, so that a save can
// take its permissions from it); false when there is none.
bool ReadWallFile(platform::DosFile& file, std::string& bytes) {
  bytes.clear();
  const int error = OpenWall(file, platform::file_mode::kReadDenyNone);
  if (error == platform::kFileNotFound) return false;
  // A wall that exists but cannot be read is never replaced by an empty one.
  platform::FailOnError(error, QUELM_HERE, WallPath());
  bytes = ReadWall(file);
  return true;
}

// Under the wall's lock: the new wall is written beside the old one and put
// in its place in one step, so a reader sees the old wall or the new, and a
// failed write leaves the old wall whole. It keeps the permissions of the
// old file (open in old_wall, or closed when there was none) and, where the
// door may set them, its owner and group.
void SaveWall(const WallPlace& place, const platform::DosFile& old_wall) {
  const std::string bytes = FormatWall();
  // A QUELM.NEW that is there (left by a crash or by another user, or
  // planted) is removed and the file made anew, never through a link.
  if (const int error = platform::DeleteFile(place.NewPath()); error != 0 && error != platform::kFileNotFound) {
    const std::string detail = platform::FailureDetail(place.NewPath(), error, errno);
    LogWallLine("Cannot remove " + LogPath(place.NewPath()) + ": the wall is not saved.");
    platform::RunError(error, QUELM_HERE, detail);
  }
  platform::DosFile file;
  platform::FailOnError(file.CreateNew(place.NewPath(), platform::file_mode::kWriteDenyAll), QUELM_HERE,
                        place.NewPath());
  // Until the new file is in place, a failure removes it again.
  int error = file.TakePermissionsOf(old_wall);
  // A wall made where there was none is group-writable, as every file the
  // door creates in its data folder.
  if (!old_wall.is_open()) ShareDataFile(file);
  if (error == 0) error = file.Write(bytes.data(), bytes.size());
  if (error == 0) error = file.Sync();
  if (const int close_error = file.Close(); error == 0) error = close_error;
  if (error == 0) error = platform::ReplaceFile(place.NewPath(), place.wall);
  if (error != 0) {
    const std::string detail = platform::FailureDetail(place.NewPath(), error, errno);
    platform::DeleteFile(place.NewPath());
    platform::RunError(error, QUELM_HERE, detail);
  }
}

// Where the wall's folder may not be written but the wall may, or where the
// wall has more than one name (door folders sharing it through hard links,
// which a rename would part), the wall is rewritten in place under a lock
// on the file itself. A crash in the middle of that write can tear the
// wall: only these configurations are not safe.
bool ChangeInPlace(const WallChange& change) {
  platform::DosFile file;
  platform::FailOnError(OpenWall(file, platform::file_mode::kReadWriteDenyNone), QUELM_HERE, WallPath());
  WaitForLock(file);
  if (!change(ReadWall(file))) return false;
  const std::string bytes = FormatWall();
  // Written first and cut after, so that a failure leaves no less than the
  // new wall's lines.
  SeekOrFail(file, 0, QUELM_HERE);
  WriteOrFail(file, bytes, QUELM_HERE);
  TruncateOrFail(file, static_cast<int64_t>(bytes.size()), QUELM_HERE);
  SyncOrFail(file, QUELM_HERE);
  CloseOrFail(file, QUELM_HERE);
  return true;
}

// Changes the wall under its lock; true when it was saved.
bool ChangeUnderLock(const WallChange& change) {
  const WallPlace place = FindWall();
  {
    platform::DosFile wall;
    platform::FileIdentity facts;
    const int error = OpenWall(wall, platform::file_mode::kReadDenyNone, &facts);
    if (error != platform::kFileNotFound) platform::FailOnError(error, QUELM_HERE, WallPath());
    if (error == 0 && (facts.links > 1 || !platform::DirectoryWritable(place.folder))) {
      wall.Close();
      return ChangeInPlace(change);
    }
  }
  platform::DosFile lock = LockWall(place);
  // Under the lock, the wall as it is now: another node may have replaced
  // it while this one waited.
  platform::DosFile wall;
  std::string bytes;
  ReadWallFile(wall, bytes);
  lock.TakePermissionsOf(wall);  // the lock still works where this fails
  if (!change(bytes)) return false;
  SaveWall(place, wall);
  return true;
}

}  // namespace

WallLinesState& WallLines() { return wall_lines; }

void ResetWallLines() { wall_lines = WallLinesState{}; }

std::string WallPath() {
  if (!wall_path_override.empty()) return wall_path_override;
  return DataFolder() + "QUELM.DAT";
}

void UseWallPath(std::string dos_path) { wall_path_override = std::move(dos_path); }

void SetWallLockPause(std::function<void(uint16_t milliseconds)> pause) { lock_pause = std::move(pause); }

void SetWallLogWriter(std::function<void(std::string_view line)> writer) { log_writer = std::move(writer); }

std::vector<std::string_view> WallFileLines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  size_t position = 0;
  for (int slot = 0; slot < kWallSize; ++slot) {
    if (position >= bytes.size() || bytes[position] == kEndOfFile) break;
    const LineBounds line = FindLine(bytes, position);
    lines.push_back(bytes.substr(position, line.end - position));
    position = line.next;
  }
  return lines;
}

std::optional<std::string> ReadWallBytes() {
  platform::DosFile wall;
  std::string bytes;
  if (!ReadWallFile(wall, bytes)) return std::nullopt;
  return bytes;
}

void ParseWall(std::string_view bytes) {
  // The file as it is now decides how many lines the wall has, so a wall
  // that was cleared meanwhile does not keep showing (and saving) old lines.
  wall_lines.count = 0;
  for (const std::string_view line : WallFileLines(bytes)) {
    ParseLine(wall_lines.count, line);
    ++wall_lines.count;
  }
}

std::string FormatWall() {
  std::string bytes;
  for (int slot = 0; slot < wall_lines.count; ++slot) {
    bytes += std::to_string(wall_lines.colour[slot]) + ":" + wall_lines.text[slot] + "\r\n";
  }
  return bytes;
}

void LoadWall() {
  platform::DosFile wall;
  std::string bytes;
  if (ReadWallFile(wall, bytes)) {
    ParseWall(bytes);
  } else {
    CreateEmptyWall();
  }
}

void AddWallLine(std::string_view text, int16_t colour) {
  if (wall_lines.count >= kWallSize) {
    std::rotate(wall_lines.text.begin(), wall_lines.text.begin() + 1, wall_lines.text.end());
    std::rotate(wall_lines.colour.begin(), wall_lines.colour.begin() + 1, wall_lines.colour.end());
    wall_lines.count = kWallSize - 1;
  }
  wall_lines.text[wall_lines.count] = std::string(text.substr(0, std::min(text.size(), kWallLineLength)));
  wall_lines.colour[wall_lines.count] = colour;
  ++wall_lines.count;
}

void AddLineToWallFile(std::string_view text, int16_t colour) {
  ChangeWallFile([text, colour](std::string_view bytes) {
    ParseWall(bytes);
    AddWallLine(text, colour);
    return true;
  });
}

void ChangeWallFile(const WallChange& change) {
  // The page is made after the wall's lock is given up, so that a slow page
  // never holds up another node's save.
  if (!ChangeUnderLock(change)) return;
  if (const std::string failure = wall_page::UpdateWallPage(); !failure.empty()) LogWallLine(failure);
}

}  // namespace quelm
