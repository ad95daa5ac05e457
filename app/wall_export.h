// The wall as a caller sees it, for a web page, a program or another BBS:
// each line is drawn by the door's own output stages (centring, colour and
// backquote codes, the ANSI stage) onto an off-screen local screen, as the
// wall screen draws it, and the screen's cells are read back. One
// interpreter of codes, so a page can never show what a caller would not.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quelm::wall_page {

// One row of the screen: characters (code page 437) and attributes (the
// PC's: foreground in bits 0-3, background in bits 4-6, blink in bit 7).
struct ShownRow {
  std::string characters;
  std::string attributes;
};

// A wall line as the door shows it: its stored line, its colour and the
// row it is drawn on.
struct ShownLine {
  std::string raw;  // the file's line, whole
  int colour = 0;
  ShownRow row;
};

// The lines the wall screen shows of the wall file's bytes (it stops at the
// first line with an empty text), each drawn on its row.
std::vector<ShownLine> DrawWall(std::string_view bytes);

// A self-contained HTML page: no scripts, nothing fetched, every character
// escaped, no control character.
std::string WallHtml(const std::vector<ShownLine>& lines, std::string_view title);
// [{"colour": N, "text": the shown text, "raw": the stored line}], UTF-8.
std::string WallJson(const std::vector<ShownLine>& lines);
// The rows as a code page 437 ANSI file.
std::string WallAnsi(const std::vector<ShownLine>& lines);

// The text of a row as UTF-8, without the blank cells at its ends.
std::string RowText(const ShownRow& row);

// Puts the bytes at path through a new file beside it (PATH.new, made
// anew, never through a link) renamed over it, so that a reader sees the
// old file or the new one. Empty when done, else what failed and why.
std::string ReplaceFile(const std::string& path, std::string_view bytes);

// The variable that names the page every save of the wall keeps current.
inline constexpr std::string_view kWallPageVariable = "QUELM_WALL_HTML";

// When QUELM_WALL_HTML names a file: writes the page of the wall as it is
// read now, under the page's own lock (PAGE.lck, never the wall's), in a
// child process, so that drawing it leaves this process's screen and
// session as they were. Empty when done or not asked for, else what failed
// and why, for the log: the wall and the session go on either way.
std::string UpdateWallPage();

}  // namespace quelm::wall_page
