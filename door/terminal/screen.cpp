/*
 * Changes colour, cursor and contents on the local screen and sends the caller the matching ANSI
 * or AVATAR bytes, or gets the same effect with plain characters. Column, row and attribute are
 * read back from the local screen, so the codes are worked out as the difference between where it
 * stands and the target. The colour setters change the local attribute first and then let
 * SyncColour compare it with CallerAttribute, the record of what was last sent. Codes go straight
 * to the line through SendToCaller, while plain-text fallbacks go through Write, which moves both
 * screens. Until the door is active, the setters, moves and clears stay local.
 */
#include "door/terminal/screen.h"

#include <string>

#include "door/core/door_state.h"
#include "door/core/exit_info.h"
#include "door/terminal/fossil.h"
#include "door/terminal/output_device.h"
#include "door/terminal/terminal_hooks.h"
#include "platform/fossil_driver.h"
#include "platform/key_codes.h"

namespace quelm {

namespace {

// CallerAttribute may lag behind the local attribute, for instance after a local-only setter; the
// next SyncColour closes the gap.
ScreenState screen_state;

platform::LocalScreen& Local() { return platform::Screen(); }

using attribute::kBlink;
using attribute::kBright;
using platform::ascii::kCtrlV;
using platform::ascii::kCtrlY;
using platform::ascii::kEscape;
// The status page that means "no status line".
constexpr uint8_t kNoStatusLine = 10;

}  // namespace

void TakeGraphicsModeFromExitInfo() {
  const ExitInfoRecord& exit_info = CallerRecord();
  GraphicsMode& graphics = screen_state.Graphics;
  graphics.Ansi = (exit_info.UserFlags1() & ExitInfoRecord::kAnsiFlag) != 0;
  graphics.Avatar = (exit_info.UserFlags2() & ExitInfoRecord::kAvatarFlag) != 0;
  graphics.Rip = exit_info.RipMode() != 0;
  // ANSI is switched on here even if the caller's ANSI flag is clear, so such a caller keeps
  // colour and cursor control.
  if (graphics.Avatar && CallerLineSpeaksUtf8()) {
    graphics.Avatar = false;
    graphics.Ansi = true;
  }
}

namespace {

bool UsesAvatar() { return screen_state.Graphics.Avatar; }
// AVATAR wins when both flags are set, so at most one of these two tests is true, and a plain-text
// caller fails both.
bool UsesAnsi() { return screen_state.Graphics.Ansi && !screen_state.Graphics.Avatar; }
bool SendsColour() { return DoorSettings().DoorActive && (screen_state.Graphics.Ansi || screen_state.Graphics.Avatar); }

// Builds one SGR sequence holding just the parts that differ. From 0x07 to 0x0F only the bright
// bit changes, giving ESC[1m; from 0x1E to 0x03 brightness goes off, giving ESC[0;36m. Equal
// attributes would give ESC[m, which is a full reset, so SyncColour returns before calling with
// them.
std::string AnsiColourCode(TextAttribute from, TextAttribute to) {
  // ANSI has eight colours; the bright half is SGR 1.
  const int fg = AnsiColourMap[attribute::Foreground(to) & 0x07];
  const int bg = AnsiColourMap[attribute::Background(to)];
  bool fg_changed = (attribute::Foreground(from) & 0x07) != (attribute::Foreground(to) & 0x07);
  bool bg_changed = attribute::Background(from) != attribute::Background(to);
  const bool bright = attribute::Bright(to);
  bool bright_changed = ((from ^ to) & kBright) != 0;
  const bool blink = attribute::Blinks(to);
  bool blink_changed = ((from ^ to) & kBlink) != 0;

  std::string list;
  // SGR cannot switch intensity or blink off alone on every terminal, so the
  // code then starts from the terminal's default and rebuilds the rest.
  if ((bright_changed && !bright) || (blink_changed && !blink)) {
    list = "0;";
    // After the reset the terminal stands at white on black (7 on 0), so the changes are now
    // measured from that and no longer from the old attribute.
    fg_changed = fg != 7;
    bg_changed = bg != 0;
    bright_changed = bright;
    blink_changed = blink;
  }
  if (bright_changed && bright) list += "1;";
  if (blink_changed && blink) list += "5;";
  if (fg_changed) list += "3" + std::to_string(fg) + ";";
  if (bg_changed) list += "4" + std::to_string(bg) + ";";
  // Each part was added with a semicolon behind it; the last one has to go before the final m.
  if (!list.empty()) list.pop_back();
  return "\x1b[" + list + "m";
}

// The shortest ANSI cursor code from the local cursor to the target.
std::string AnsiCursorCode(int from_column, int from_row, int column, int row) {
  const std::string c = std::to_string(column);
  const std::string r = std::to_string(row);
  std::string best = "\x1b[" + r + ";" + c + "H";
  const auto consider = [&best](const std::string& candidate) {
    // Strictly shorter, so on a tie the earlier candidate stays. From column 10 to column 1 in row
    // 5, ESC[5;1H loses to ESC[5H, and the equally long ESC[9D changes nothing.
    if (candidate.size() < best.size()) best = candidate;
  };
  if (column == 1) consider("\x1b[" + r + "H");
  if (row == 1) consider("\x1b[;" + c + "H");
  if (column == 1 && row == 1) consider("\x1b[H");
  if (column == from_column) {
    if (row < from_row) consider("\x1b[" + std::to_string(from_row - row) + "A");
    if (row > from_row) consider("\x1b[" + std::to_string(row - from_row) + "B");
  }
  if (row == from_row) {
    if (column < from_column) consider("\x1b[" + std::to_string(from_column - column) + "D");
    if (column > from_column) consider("\x1b[" + std::to_string(column - from_column) + "C");
  }
  return best;
}

// A step to a neighbouring cell takes two bytes; any other move takes four, with row and column as
// raw byte values, row first.
std::string AvatarCursorCode(int from_column, int from_row, int column, int row) {
  if (column == from_column && row == from_row + 1) return {static_cast<char>(kCtrlV), 0x04};
  if (column == from_column && row == from_row - 1) return {static_cast<char>(kCtrlV), 0x03};
  if (row == from_row && column == from_column + 1) return {static_cast<char>(kCtrlV), 0x06};
  if (row == from_row && column == from_column - 1) return {static_cast<char>(kCtrlV), 0x05};
  return {static_cast<char>(kCtrlV), 0x08, static_cast<char>(row), static_cast<char>(column)};
}

// Rows come first because a line end also returns the cursor to the left edge, which would undo
// any column reached before. There is no way up in plain text, so a target above the cursor
// changes the column only. Spaces overwrite what they pass over.
void PlainTextCursorMove(int column, int row) {
  while (CursorRow() < row) {
    const int before = CursorRow();
    WriteLine();
    if (CursorRow() == before) break;  // the bottom row scrolls and stays put
  }
  while (CursorColumn() < column) {
    const int before = CursorColumn();
    Write(" ");
    if (CursorColumn() <= before) break;  // wrapped at the right edge
  }
  while (CursorColumn() > column) {
    const int before = CursorColumn();
    Write("\b");
    // A backspace that did not move the cursor would otherwise repeat forever.
    if (CursorColumn() >= before) break;
  }
}

}  // namespace

ScreenState& Terminal() { return screen_state; }

void ResetScreenState() { screen_state = ScreenState{}; }

TextAttribute CurrentAttribute() { return Local().attribute(); }

void SetCurrentAttribute(TextAttribute attribute) { Local().SetAttribute(attribute); }

bool StatusLineShown() { return CallerRecord().StatusPage() < kNoStatusLine; }

int LastUsableRow() { return StatusLineShown() ? 23 : 25; }

// The bytes go to the driver in one call rather than one SendChar each; the
// driver still drops every byte once it sees the carrier lost, and nothing
// is sent in a local session or without a port, as SendChar has it.
void SendToCaller(std::string_view bytes) {
  if (bytes.size() == 1) {
    SendChar(static_cast<uint8_t>(bytes.front()));
    return;
  }
  if (bytes.empty() || DoorSettings().LocalSession) return;
  if (const uint16_t port = FossilPort(); port != kNoFossilPort) platform::TheFossilDriver().TransmitBlock(port, bytes);
}

void SyncColour() {
  // Returns at once when both sides agree, and records the new colour only after a code has gone
  // out.
  const TextAttribute current = CurrentAttribute();
  const TextAttribute caller = screen_state.CallerAttribute;
  if (current == caller) return;
  if (UsesAvatar()) {
    screen_state.InsertMode = false;
    std::string code;
    // Blink has its own command, and the colour command carries the attribute without it. From
    // 0x07 to 0x87 the blink command alone is enough; from 0x07 to 0x9E the colour 0x1E goes first
    // and blink follows. Turning blink off needs the colour command, as from 0x87 to 0x07.
    if ((current & ~kBlink) == (caller & ~kBlink) && attribute::Blinks(current)) {
      code = {static_cast<char>(kCtrlV), 0x02};
    } else {
      code = {static_cast<char>(kCtrlV), 0x01, static_cast<char>(current & ~kBlink)};
      if (attribute::Blinks(current)) code += {static_cast<char>(kCtrlV), 0x02};
    }
    SendToCaller(code);
  } else if (UsesAnsi()) {
    SendToCaller(AnsiColourCode(caller, current));
  } else {
    return;  // a plain-text caller's colour never changes
  }
  screen_state.CallerAttribute = current;
}

void SetLocalTextColour(uint8_t colour) { SetCurrentAttribute(attribute::WithForeground(CurrentAttribute(), colour)); }

void SetLocalTextBackground(uint8_t colour) {
  SetCurrentAttribute(attribute::WithBackground(CurrentAttribute(), colour));
}

void SetTextColour(uint8_t colour) {
  // The local change must come first, since SyncColour takes the new colour from the local screen.
  SetLocalTextColour(colour);
  if (SendsColour()) SyncColour();
}

void SetTextBackground(uint8_t colour) {
  SetLocalTextBackground(colour);
  if (SendsColour()) SyncColour();
}

void SetTextAttribute(TextAttribute attribute) {
  SetCurrentAttribute(attribute);
  if (SendsColour()) SyncColour();
}

void SetLowIntensity() {
  SetCurrentAttribute(CurrentAttribute() & static_cast<TextAttribute>(~kBright));
  if (SendsColour()) SyncColour();
}

void SetHighIntensity() {
  SetCurrentAttribute(CurrentAttribute() | kBright);
  if (SendsColour()) SyncColour();
}

void MoveCursor(int column, int row) {
  if (!DoorSettings().DoorActive) {
    Local().GoTo(column, row);
    return;
  }
  if (column > 80) column = 80;
  // Keeps the cursor off the status line rows while they are in use. Only the upper limits are
  // applied here; columns and rows count from 1.
  if (row > LastUsableRow()) row = LastUsableRow();
  // Taken before the local cursor moves, because the relative codes are measured from the old
  // position.
  const int from_column = CursorColumn();
  const int from_row = CursorRow();
  if (column == from_column && row == from_row) return;
  if (UsesAvatar()) {
    screen_state.InsertMode = false;
    SendToCaller(AvatarCursorCode(from_column, from_row, column, row));
    Local().GoTo(column, row);
  } else if (UsesAnsi()) {
    SendToCaller(AnsiCursorCode(from_column, from_row, column, row));
    Local().GoTo(column, row);
  } else {
    PlainTextCursorMove(column, row);
  }
}

void ClearScreen() {
  if (!DoorSettings().DoorActive) {
    Local().ClearWindow();
    return;
  }
  // Wipes whatever the caller's terminal shows where the cursor stands, for
  // terminals that ignore the clear code.
  Write(":\b \b");
  // Both records are set directly instead of through SyncColour, since the clear codes below carry
  // the colour themselves: attribute 3 is SGR 36 by way of AnsiColourMap, or the byte 3 in the
  // AVATAR command.
  SetCurrentAttribute(3);
  screen_state.CallerAttribute = 3;
  Local().ClearWindow();
  if (UsesAnsi()) {
    SendToCaller("\x1b[0;36m\x1b[2J\x1b[H");
  } else {
    // Callers without ANSI share this branch; its last byte, 0x0c, is the form feed that clears.
    screen_state.InsertMode = false;
    SendToCaller("\x16\x01\x03\x0c");
  }
  // Runs last, so that what the hook shows is not wiped by the clear.
  if (const auto show_messages = TerminalHooks().ShowNodeMessages) show_messages();
}

void ClearToEndOfLine() {
  Local().ClearToEndOfLine();
  if (!DoorSettings().DoorActive) return;
  if (UsesAvatar()) {
    screen_state.InsertMode = false;
    SendToCaller("\x16\x07");
  } else if (UsesAnsi()) {
    SendToCaller("\x1b[K");
  } else {
    // Blanks with spaces and stops on reaching column 80 without writing there, so the line does
    // not wrap. From column 78 two spaces are written.
    while (CursorColumn() < 80) {
      const int before = CursorColumn();
      Write(" ");
      if (CursorColumn() <= before) break;
    }
  }
}

void RepeatChar(uint8_t character, uint8_t count) {
  // A caller's text gets no AVATAR command of its own, so its repeats go
  // out as the characters themselves.
  if (screen_state.Graphics.Avatar && count >= 3 && !CallerTextInProgress()) {
    // The command is three bytes long, so it pays from three repeats on. It goes through Write and
    // not SendToCaller, so the AVATAR stage sees it too.
    Write(std::string{static_cast<char>(kCtrlY), static_cast<char>(character), static_cast<char>(count)});
    return;
  }
  const std::string one(1, static_cast<char>(character));
  // A count of zero writes nothing. Each character is a write request of its own.
  for (int i = 0; i < count; ++i) Write(one);
}

uint8_t CursorColumn() { return static_cast<uint8_t>(Local().CursorColumn()); }

uint8_t CursorRow() { return static_cast<uint8_t>(Local().CursorRow()); }

ScreenArea SaveScreenArea(uint8_t left, uint8_t top, uint8_t width, uint8_t height) {
  ScreenArea area;
  area.left = left;
  area.top = top;
  area.cursor_column = CursorColumn();
  area.cursor_row = CursorRow();
  area.width = width;
  area.height = height;
  area.saved_caller_attribute = screen_state.CallerAttribute;
  area.saved_status_page = CallerRecord().StatusPage();
  // Only the part of the rectangle that lies on the screen is kept.
  area.cells.reserve(static_cast<size_t>(width) * height);
  const platform::LocalScreen& local = Local();
  // The int counters keep top + height and left + width from wrapping at 256.
  for (int row = top; row < top + height; ++row) {
    for (int column = left; column < left + width; ++column) {
      const bool on_screen = column >= 1 && column <= platform::kScreenColumns && row >= 1 &&
                             row <= platform::kScreenRows;
      // Cells off the screen are stored as defaults, so the list keeps width entries per row and
      // RestoreScreenArea can walk it with one running index. With left 79 and width 4, columns 79
      // and 80 are real and 81 and 82 are fillers.
      area.cells.push_back(on_screen ? local.At(column, row) : platform::Cell{});
    }
  }
  return area;
}

// Restores the local screen only. Local and caller attribute both become the saved caller colour
// and nothing is sent, so the next SyncColour sees no difference; the caller's terminal must
// already show that colour.
void RestoreScreenArea(ScreenArea area) {
  platform::LocalScreen& local = Local();
  local.GoTo(area.cursor_column, area.cursor_row);
  SetCurrentAttribute(area.saved_caller_attribute);
  screen_state.CallerAttribute = area.saved_caller_attribute;
  size_t index = 0;
  for (int row = area.top; row < area.top + area.height; ++row) {
    for (int column = area.left; column < area.left + area.width; ++column, ++index) {
      const bool on_screen = column >= 1 && column <= platform::kScreenColumns && row >= 1 &&
                             row <= platform::kScreenRows;
      // The index advances for off-screen cells as well, in step with how they were saved, and the
      // size test covers an area with fewer cells than its measures promise.
      if (on_screen && index < area.cells.size()) local.At(column, row) = area.cells[index];
    }
  }
  const auto show_page = TerminalHooks().ShowStatusPage;
  // An area the size of the whole screen, told by width plus height, has also overwritten the
  // status rows, so the status page is shown again.
  if (show_page && area.width + area.height == platform::kScreenColumns + platform::kScreenRows) {
    show_page(static_cast<uint8_t>(area.saved_status_page + 10));
  }
}

}  // namespace quelm
