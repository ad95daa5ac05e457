// The sysop's status line on the two bottom rows of the local screen: ten
// pages about the caller and the session, chosen with F1 to F10. It is the
// sysop's alone: it is written straight into the local screen's cells and
// never reaches the caller. While a page is shown the local window is rows
// 1 to 23, so the door's own screens never overwrite it. The page in use is
// StatusPage of ExitInfo, so the door starts with the sysop's page from the
// BBS and hands it back at the end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "door/terminal/screen.h"

namespace quelm {

// The page that shows no status line: the window is the whole screen.
constexpr uint8_t kStatusLineOffPage = 10;
// A page number above this one redraws page n - 10 even when it is shown.
constexpr uint8_t kForcedPageOffset = 10;

// 1 to 10 shows that page unless it is shown already; 11 to 20 shows page
// n - 10 even if it is shown (a forced redraw). 0, numbers above 20 and
// the page already shown do nothing.
void ShowStatusPage(uint8_t page);
// Redraws the page in use (the session clock's minute step, a sysop key):
// ShowStatusPage with the current page + 10. A page number outside 0 to 10
// in the drop file is left alone, as ShowStatusPage leaves 11 to 245.
void RedrawStatusPage();

// The two rows of a page as ShowStatusPage writes them (before padding to
// 80 columns), for the pages 1 to 10.
struct StatusRows {
  std::string top;     // row 24
  std::string bottom;  // row 25
};
StatusRows StatusPageRows(uint8_t page);

// The caller's age in whole years from the MM-DD-YY birth date; 0 when the
// date is not a date.
uint8_t CallerAge();

// The configured colours: status text, and the blinking chat request.
TextAttribute StatusColour();
TextAttribute ChatFlagColour();

// The live fields, for the session clock to call when they change. Each
// draws only while its page is shown and leaves the text attribute as it
// was. Page 1: the time left at row 25, column 23, and "[WANTS CHAT]" at
// column 57 while the caller wants to chat (blanked when no longer).
void ShowStatusTimeLeft();
// Page 4: "[Time:HH:MM]" at row 24, column 68.
void ShowStatusClock();

// Tells the observer every page number ShowStatusPage is called with, so a
// test sees which pages were asked for. nullptr for none.
void SetStatusPageObserver(std::function<void(uint8_t page)> observer);
// Back to the start state: no observer.
void ResetStatusLine();

}  // namespace quelm
