#include "app/wall_file.h"

#include <algorithm>
#include <charconv>

#include "door/session/door_state.h"
#include "platform/dos_files.h"
#include "platform/runtime.h"

namespace quelm {

namespace {

WallLinesState wall_lines;

constexpr char kEndOfFile = 0x1A;  // Ctrl-Z ends a text file's data
// Wall files are small; reading stops here so a huge file cannot eat memory.
constexpr size_t kMaxWallFileBytes = 1 << 20;

std::string LockPath() { return Door().HomeDir + "QUELM.LCK"; }
std::string NewWallPath() { return Door().HomeDir + "QUELM.NEW"; }

[[noreturn]] void FileError(int error, platform::ErrorAddress address) { platform::RunError(error, address); }

// The colour prefix as the run time's Val reads it: leading blanks skipped,
// an optional sign, decimal digits, nothing after them; otherwise 0.
int16_t ColourValue(std::string_view digits) {
  while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int16_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) return 0;
  return value;
}

void ParseLine(int slot, std::string_view line) {
  line = line.substr(0, std::min(line.size(), kWallLineLength));
  const size_t colon = line.find(':');
  // A colon in the second or third place ends a colour prefix; anywhere
  // else the colon is part of the text and the slot keeps its old colour.
  if (colon == 1 || colon == 2) {
    wall_lines.colour[slot] = ColourValue(line.substr(0, colon));
    wall_lines.text[slot] = std::string(line.substr(colon + 1));
  } else {
    wall_lines.text[slot] = std::string(line);
  }
}

std::string ReadWhole(platform::DosFile& file) {
  std::string bytes;
  char buffer[4096];
  while (bytes.size() < kMaxWallFileBytes) {
    size_t got = 0;
    if (const int error = file.Read(buffer, sizeof buffer, &got); error != 0) FileError(error, QUELM_HERE);
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  return bytes;
}

// Takes the wall's lock, waiting for another node to finish its change. The
// lock file is never replaced, so every node that waits on it locks the same
// file as the node that holds it. The lock ends with the returned file.
platform::DosFile LockWall() {
  platform::DosFile lock;
  if (const int error = lock.OpenOrCreate(LockPath(), platform::file_mode::kReadWriteDenyNone); error != 0) {
    FileError(error, QUELM_HERE);
  }
  if (const int error = lock.LockExclusiveWaiting(); error != 0) FileError(error, QUELM_HERE);
  return lock;
}

// Creates an empty wall file, unless another node made one meanwhile.
void CreateEmptyWall() {
  const platform::DosFile lock = LockWall();
  if (platform::FileExists(WallPath())) return;
  platform::DosFile file;
  if (const int error = file.Create(WallPath(), platform::file_mode::kReadWriteDenyNone); error != 0) {
    FileError(error, QUELM_HERE);
  }
  if (const int error = file.Close(); error != 0) FileError(error, QUELM_HERE);
}

// Reads the wall file as it is now; false when there is none.
bool ReadWallFile() {
  platform::DosFile file;
  const int error = file.Open(WallPath(), platform::file_mode::kReadDenyNone);
  if (error == platform::kFileNotFound) return false;
  // A wall that exists but cannot be read is never replaced by an empty one.
  if (error != 0) FileError(error, QUELM_HERE);
  ParseWall(ReadWhole(file));
  if (const int close_error = file.Close(); close_error != 0) FileError(close_error, QUELM_HERE);
  return true;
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
    const size_t end = bytes.find_first_of(std::string_view("\r\x1a", 2), position);
    const size_t line_end = end == std::string_view::npos ? bytes.size() : end;
    ParseLine(slot, bytes.substr(position, line_end - position));
    wall_lines.count = static_cast<int16_t>(slot + 1);
    position = line_end;
    if (position < bytes.size() && bytes[position] == '\r') {
      ++position;
      if (position < bytes.size() && bytes[position] == '\n') ++position;
    }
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

void SaveWall() {
  // The new wall is written beside the old one and put in its place in one
  // step, so a reader sees the old wall or the new, and a failed write
  // leaves the old wall whole.
  const std::string bytes = FormatWall();
  platform::DosFile file;
  if (const int error = file.Create(NewWallPath(), platform::file_mode::kWriteDenyAll); error != 0) {
    FileError(error, QUELM_HERE);
  }
  int error = file.Write(bytes.data(), bytes.size());
  if (error == 0) error = file.Sync();
  if (const int close_error = file.Close(); error == 0) error = close_error;
  if (error == 0) error = platform::ReplaceFile(NewWallPath(), WallPath());
  if (error != 0) {
    platform::DeleteFile(NewWallPath());
    FileError(error, QUELM_HERE);
  }
}

void AddLineToWallFile(std::string_view text, int16_t colour) {
  const platform::DosFile lock = LockWall();
  if (!ReadWallFile()) wall_lines.count = 0;
  AddWallLine(text, colour);
  SaveWall();
}

}  // namespace quelm
