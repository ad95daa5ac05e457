#include "app/wall_file.h"

#include <algorithm>
#include <functional>

#include "app/wall_export.h"
#include "quelm/door.h"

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
    door::LogLine(text);
  }
}

constexpr char kEndOfFile = '\x1a';  // Ctrl-Z ends a text file's data
// A line ends at CR, CR LF, Ctrl-Z or the end of the data, and at a lone LF:
// the door never writes one and a caller cannot type one, so it comes from a
// sysop who edited the file with a Linux editor.
constexpr std::string_view kLineEnds("\r\n\x1a", 3);
// Wall files are small; reading stops here so a huge file cannot eat memory.
constexpr size_t kMaxWallFileBytes = 1 << 20;

void ParseLine(int slot, std::string_view line) {
  line = line.substr(0, std::min(line.size(), kWallLineLength));
  const size_t colon = line.find(':');
  // A colon in the second or third place ends a colour prefix; anywhere
  // else the colon is part of the text and the slot keeps its old colour.
  if (colon == 1 || colon == 2) {
    wall_lines.colour[slot] = door::IntegerValue(line.substr(0, colon));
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

// The wall file in the shared-file section: QUELM.DAT (or the path the
// tool gave) with QUELM.LCK and QUELM.NEW beside it, whatever the path's
// name, so that the door and the tool always take the same lock.
door::SharedFile WallFile() {
  door::SharedFileOptions options;
  options.noun = "the wall";
  options.holds_enough = HoldsWholeWall;
  options.max_bytes = kMaxWallFileBytes;
  options.lock_pause = lock_pause;
  options.log = LogWallLine;
  options.lock_name = "QUELM.LCK";
  options.new_file_name = "QUELM.NEW";
  return door::SharedFile(WallPath(), std::move(options));
}

}  // namespace

WallLinesState& WallLines() { return wall_lines; }

void ResetWallLines() { wall_lines = WallLinesState{}; }

std::string WallPath() {
  if (!wall_path_override.empty()) return wall_path_override;
  return door::DataFilePath("QUELM.DAT");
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

std::optional<std::string> ReadWallBytes() { return WallFile().Read(); }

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
  const door::SharedFile wall = WallFile();
  if (const std::optional<std::string> bytes = wall.Read()) {
    ParseWall(*bytes);
  } else {
    wall.CreateIfMissing();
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
  const bool saved = WallFile().Replace([&change](std::string_view bytes) -> std::optional<std::string> {
    if (!change(bytes)) return std::nullopt;
    return FormatWall();
  });
  if (!saved) return;
  if (const std::string failure = wall_page::UpdateWallPage(); !failure.empty()) LogWallLine(failure);
}

}  // namespace quelm
