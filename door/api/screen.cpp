/*
 * Passes a door program's text, colour and cursor calls on to the framework's output routines,
 * while cursor visibility goes straight to the platform's local screen. Nothing is kept here.
 */
#include "quelm/screen.h"

#include "door/terminal/output_device.h"
#include "door/terminal/screen.h"
#include "platform/local_screen.h"

namespace quelm::door {

// A door computes positions from the public sizes, so a build in which they differ from the
// platform's screen must fail.
static_assert(kScreenColumns == platform::kScreenColumns && kScreenRows == platform::kScreenRows);
static_assert(int{colour::kWhite} == int{quelm::colour::kWhite} &&
                  int{colour::kDarkGrey} == int{quelm::colour::kDarkGrey},
              "the public colours are the framework's numbers");

// The quelm:: prefix in these wrappers picks the framework's function; without it each would call
// itself.
void Write(std::string_view text) { quelm::Write(text); }
void WriteLine(std::string_view text) { quelm::WriteLine(text); }
void WriteCallerText(std::string_view text) { quelm::WriteCallerText(text); }

void SetTextColour(uint8_t colour) { quelm::SetTextColour(colour); }
void SetTextBackground(uint8_t colour) { quelm::SetTextBackground(colour); }

void MoveCursor(int column, int row) { quelm::MoveCursor(column, row); }
uint8_t CursorColumn() { return quelm::CursorColumn(); }
uint8_t CursorRow() { return quelm::CursorRow(); }
void ClearScreen() { quelm::ClearScreen(); }
void ClearToEndOfLine() { quelm::ClearToEndOfLine(); }
int LastUsableRow() { return quelm::LastUsableRow(); }

// The local cursor shape is the console's; the mouse has nothing to reset.
void HideCursor() { platform::Screen().SetCursorVisible(false); }
// Visibility is not restored automatically here: a door that hides the cursor calls this to show
// it again.
void ShowCursor() { platform::Screen().SetCursorVisible(true); }

}  // namespace quelm::door
