// What the wall screen must look like, checked cell by cell, and the check
// that a terminal shows what the local screen holds.
#pragma once

#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/terminal_screen.h"

namespace quelm::test {

// Copies the built door into the folder's doors/ directory (where it keeps
// QUELM.DAT) and returns its path.
std::string InstallDoor(const TempDir& bbs);
// Makes a demo BBS in the folder for a local session, and returns the
// environment a sysop sets for it.
std::vector<std::string> LocalSessionEnvironment(const TempDir& bbs);

// The logo, frame and version tag, cell by cell with their colours.
void ExpectWallFrame(const ScreenDump& dump);
// A wall line on its row: centred, in the attribute it ends in.
void ExpectWallLine(const ScreenDump& dump, int row, const std::string& text, uint8_t attribute);
// The terminal shows the local screen's glyphs and colours in rows 1..rows.
void ExpectTerminalShowsScreen(const TerminalScreen& terminal, const ScreenDump& dump, int rows);

}  // namespace quelm::test
