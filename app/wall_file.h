// The wall: up to twelve coloured lines in QUELM.DAT, shared by all nodes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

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

// The wall file's DOS path: QUELM.DAT in the data folder (DataFolder).
std::string WallPath();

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

// Parses the wall file's bytes into WallLines, as LoadWall does.
void ParseWall(std::string_view bytes);
// The file bytes that a save writes for WallLines.
std::string FormatWall();

}  // namespace quelm
