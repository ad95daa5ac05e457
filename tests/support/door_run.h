// What the end-to-end runs of the built door share: how long they wait, how
// they read the wall's menu off the local screen, the keys as an xterm sends
// them, and the BBS log and clock as the door writes them.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "support/program_run.h"

namespace quelm::test {

// Generous: a wall line takes most of a second to flash in, and a loaded
// machine may be slower still. A run that goes well never waits this long.
constexpr std::chrono::seconds kScreenWait{30};
constexpr std::chrono::seconds kExitWait{30};

// The wall's menu bar on row 22, and the colour of its chosen button.
constexpr int kMenuRow = 22;
constexpr std::string_view kNewLineButton = "       NEW LINE       ";
constexpr std::string_view kExitButton = "         EXIT         ";
constexpr uint8_t kHighlighted = 0x4F;  // white on red

// The text somewhere in the row (1-based).
bool RowShows(const ScreenDump& dump, int row, std::string_view text);
// The text somewhere on the screen, also where it wraps from one row to the next.
bool ScreenShows(const ScreenDump& dump, std::string_view text);
// The wall's menu is on the screen.
bool MenuShown(const ScreenDump& dump);
// The menu bar with EXIT chosen, on its row.
bool ExitChosenOn(const ScreenDump& dump, int row);
bool ExitChosen(const ScreenDump& dump);
bool NewLineChosen(const ScreenDump& dump);

// The keys as an xterm sends them.
namespace xterm {
constexpr std::string_view kUp = "\x1b[A", kDown = "\x1b[B", kRight = "\x1b[C", kLeft = "\x1b[D";
constexpr std::string_view kF1 = "\x1bOP", kF2 = "\x1bOQ", kF3 = "\x1bOR", kF4 = "\x1bOS", kF5 = "\x1b[15~",
                           kF9 = "\x1b[20~", kF10 = "\x1b[21~";
constexpr std::string_view kAltH = "\x1bh", kAltJ = "\x1bj", kAltL = "\x1bl", kAltO = "\x1bo", kAltQ = "\x1bq",
                           kAltS = "\x1bs";
constexpr std::string_view kAltF1 = "\x1b[1;3P", kAltF2 = "\x1b[1;3Q", kAltF3 = "\x1b[1;3R";
}  // namespace xterm

// The log's lines as the door wrote them, each with its CR LF.
std::vector<std::string> LogLines(const std::string& log);
// The local time now.
std::tm LocalNow();
// The local time as HH:MM, as the door writes it into EXITINFO.BBS.
std::string ClockText();

}  // namespace quelm::test
