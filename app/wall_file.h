// The wall: up to twelve coloured lines in QUELM.DAT, shared by all nodes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelm {

constexpr int kWallSize = 12;
// A wall line keeps at most this many characters of its file line.
constexpr size_t kWallLineLength = 78;

struct WallLinesState {
  int16_t count = 0;
  std::array<std::string, kWallSize> text;
  std::array<int16_t, kWallSize> colour{};
};

// The in-memory wall, slots 0..count-1 (line 1 is slot 0, the oldest).
WallLinesState& WallLines();
void ResetWallLines();

// The wall file's DOS path: QUELM.DAT in the data folder (DataFolder), or
// the path UseWallPath gave.
std::string WallPath();
// For the sysop's tool: the wall it was told of (empty: the data folder's
// again), its own pause between lock tries (a plain sleep, with no session
// to keep going) and its own place for the lines the door logs.
void UseWallPath(std::string dos_path);
void SetWallLockPause(std::function<void(uint16_t milliseconds)> pause);
void SetWallLogWriter(std::function<void(std::string_view line)> writer);

// Reads QUELM.DAT, as far as its twelfth line, into WallLines, creating an
// empty file when there is none.
void LoadWall();
// Puts a line at the end of WallLines, scrolling the oldest out at twelve.
void AddWallLine(std::string_view text, int16_t colour);
// Adds a line to the wall as the file holds it now: under the wall's lock
// the file is read again, the line added and the file saved, so that lines
// added on two nodes at the same moment both stay. A symbolic link
// QUELM.DAT is followed: the file it leads to is the one saved, and its
// lock and QUELM.NEW lie beside it. A wall with more than one name (hard
// links) is rewritten in place under a lock on itself, so that every name
// keeps it. A lock that another node holds for longer than a save could
// take ends the door with a run-time error; so does a QUELM.LCK that is a
// link or not a file of its own, and a wall that is a FIFO or a device.
void AddLineToWallFile(std::string_view text, int16_t colour);

// A change to the wall: given the file's bytes as they are under the lock
// (empty when there is no file), it leaves the new wall in WallLines and
// returns true, or false to leave the file as it is.
using WallChange = std::function<bool(std::string_view bytes)>;
// Changes the wall file as AddLineToWallFile adds a line: the same lock,
// the same save, the same rules for links, hard links and folders.
void ChangeWallFile(const WallChange& change);
// The wall file's bytes as the door reads them (a FIFO or a device refused,
// at most its first twelve lines); none when there is no file.
std::optional<std::string> ReadWallBytes();
// The file's lines as the wall takes them, at most twelve, whole (neither
// cut nor parsed).
std::vector<std::string_view> WallFileLines(std::string_view bytes);

// Parses the wall file's bytes into WallLines, as LoadWall does.
void ParseWall(std::string_view bytes);
// The file bytes that a save writes for WallLines.
std::string FormatWall();

}  // namespace quelm
