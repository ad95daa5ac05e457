#include "app/wall_file.h"

#include <algorithm>
#include <cerrno>
#include <span>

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
    DoorDelay(kLockRetryMilliseconds);
  }
}

// Takes the wall's lock. The lock file is never replaced, so every node that
// waits on it locks the same file as the node that holds it; it gets the
// wall's permissions, so that every user who may change the wall may take
// its lock too. The lock ends with the returned file.
platform::DosFile LockWall(const WallPlace& place) {
  platform::DosFile lock;
  OpenOrCreateOrFail(lock, place.LockPath(), platform::file_mode::kReadWriteDenyNone, QUELM_HERE);
  lock.TakePermissionsOf(place.wall);  // the lock still works where this fails
  WaitForLock(lock);
  return lock;
}

// Creates an empty wall file, unless another node made one meanwhile.
void CreateEmptyWall() {
  const WallPlace place = FindWall();
  const platform::DosFile lock = LockWall(place);
  if (platform::FileExists(place.wall)) return;
  platform::DosFile file;
  CreateOrFail(file, place.wall, platform::file_mode::kReadWriteDenyNone, QUELM_HERE);
  CloseOrFail(file, QUELM_HERE);
}

// Reads the wall file as it is now; false when there is none.
bool ReadWallFile() {
  platform::DosFile file;
  const int error = file.Open(WallPath(), platform::file_mode::kReadDenyNone);
  if (error == platform::kFileNotFound) return false;
  // A wall that exists but cannot be read is never replaced by an empty one.
  platform::FailOnError(error, QUELM_HERE, WallPath());
  ParseWall(ReadWall(file));
  CloseOrFail(file, QUELM_HERE);
  return true;
}

// Under the wall's lock: the new wall is written beside the old one and put
// in its place in one step, so a reader sees the old wall or the new, and a
// failed write leaves the old wall whole. It keeps the old file's
// permissions and, where the door may set them, its owner and group.
void SaveWall(const WallPlace& place) {
  const std::string bytes = FormatWall();
  // A QUELM.NEW that is there (left by a crash or by another user, or
  // planted) is removed and the file made anew, never through a link.
  if (const int error = platform::DeleteFile(place.NewPath()); error != 0 && error != platform::kFileNotFound) {
    const std::string detail = platform::FailureDetail(place.NewPath(), error, errno);
    WriteLogLine("Cannot remove " + platform::HostPath(place.NewPath()).value_or(place.NewPath()) +
                 ": the wall is not saved.");
    platform::RunError(error, QUELM_HERE, detail);
  }
  platform::DosFile file;
  platform::FailOnError(file.CreateNew(place.NewPath(), platform::file_mode::kWriteDenyAll), QUELM_HERE,
                        place.NewPath());
  // Until the new file is in place, a failure removes it again.
  int error = file.TakePermissionsOf(place.wall);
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

// Where the wall's folder may not be written but the wall may, the wall is
// rewritten in place under a lock on the file itself. A crash in the middle
// of that write can tear the wall: only this configuration is not safe.
void AddLineInPlace(const WallPlace& place, std::string_view text, int16_t colour) {
  platform::DosFile file;
  OpenOrFail(file, place.wall, platform::file_mode::kReadWriteDenyNone, QUELM_HERE);
  WaitForLock(file);
  ParseWall(ReadWall(file));
  AddWallLine(text, colour);
  const std::string bytes = FormatWall();
  // Written first and cut after, so that a failure leaves no less than the
  // new wall's lines.
  SeekOrFail(file, 0, QUELM_HERE);
  WriteOrFail(file, bytes, QUELM_HERE);
  TruncateOrFail(file, static_cast<int64_t>(bytes.size()), QUELM_HERE);
  SyncOrFail(file, QUELM_HERE);
  CloseOrFail(file, QUELM_HERE);
}

}  // namespace

WallLinesState& WallLines() { return wall_lines; }

void ResetWallLines() { wall_lines = WallLinesState{}; }

std::string WallPath() { return Door().HomeDir + "QUELM.DAT"; }

void ParseWall(std::string_view bytes) {
  // The file as it is now decides how many lines the wall has, so a wall
  // that was cleared meanwhile does not keep showing (and saving) old lines.
  wall_lines.count = 0;
  size_t position = 0;
  for (int slot = 0; slot < kWallSize; ++slot) {
    if (position >= bytes.size() || bytes[position] == kEndOfFile) break;
    const LineBounds line = FindLine(bytes, position);
    ParseLine(slot, bytes.substr(position, line.end - position));
    wall_lines.count = static_cast<int16_t>(slot + 1);
    position = line.next;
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
  if (!ReadWallFile()) CreateEmptyWall();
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
  const WallPlace place = FindWall();
  if (!platform::DirectoryWritable(place.folder) && platform::FileExists(place.wall)) {
    AddLineInPlace(place, text, colour);
    return;
  }
  const platform::DosFile lock = LockWall(place);
  if (!ReadWallFile()) wall_lines.count = 0;
  AddWallLine(text, colour);
  SaveWall(place);
}

}  // namespace quelm
