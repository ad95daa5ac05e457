// The screen primitives: every visible change made on the local screen and,
// in the caller's terminal language, sent to the caller. The local screen is
// the model of the caller's screen, so every decision is taken from it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "door/terminal/colour.h"
#include "platform/local_screen.h"

namespace quelm {

struct GraphicsMode {
  bool Ansi = false;
  bool Avatar = false;
  bool Rip = false;
};

// PC colour 0-7 to ANSI colour digit; the table is its own inverse.
constexpr uint8_t AnsiColourMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct ScreenState {
  TextAttribute CallerAttribute = 0;  // what the caller's terminal shows
  bool InsertMode = false;            // mirrored AVATAR insert mode
  GraphicsMode Graphics;
};

// The colour and terminal state; only this unit and the terminal emulation
// stages write it.
ScreenState& Terminal();
void ResetScreenState();
// The terminal kind from the caller's record: ANSI from bit 3 of UserFlags1,
// AVATAR from bit 1 of UserFlags2, RIP from RipMode. AVATAR commands carry
// raw bytes that a UTF-8 line would translate, so a caller on such a line
// gets ANSI instead.
void TakeGraphicsModeFromExitInfo();

TextAttribute CurrentAttribute();
void SetCurrentAttribute(TextAttribute attribute);

// True while the sysop status line takes rows 24 and 25.
bool StatusLineShown();
// The last row the caller's screen uses: 23 with the status line, else 25.
int LastUsableRow();

void SendToCaller(std::string_view bytes);
void SyncColour();
void SetTextColour(uint8_t colour);
void SetTextBackground(uint8_t colour);
// Foreground, background and blink at once, as SetTextColour sends them.
void SetTextAttribute(TextAttribute attribute);
void SetLowIntensity();
void SetHighIntensity();
// The local halves of the colour setters: the attribute alone, nothing sent.
void SetLocalTextColour(uint8_t colour);
void SetLocalTextBackground(uint8_t colour);

void MoveCursor(int column, int row);
void ClearScreen();
void ClearToEndOfLine();
void RepeatChar(uint8_t character, uint8_t count);
uint8_t CursorColumn();
uint8_t CursorRow();

// A saved rectangle of the local screen.
struct ScreenArea {
  uint8_t left = 1;
  uint8_t top = 1;
  uint8_t cursor_column = 1;
  uint8_t cursor_row = 1;
  uint8_t width = 0;
  uint8_t height = 0;
  TextAttribute saved_caller_attribute = 0;
  uint8_t saved_status_page = 0;
  std::vector<platform::Cell> cells;  // height rows of width cells, top row first
};

ScreenArea SaveScreenArea(uint8_t left, uint8_t top, uint8_t width, uint8_t height);
void RestoreScreenArea(ScreenArea area);

}  // namespace quelm
