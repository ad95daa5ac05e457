// The sysop's status line on the two bottom rows of the local screen.
#pragma once

#include <cstdint>
#include <functional>

namespace quelm {

// 1 to 10 shows that page unless it is shown already; 11 to 20 shows page
// n - 10 even if it is shown (a forced redraw). Page 10 removes the line.
void ShowStatusPage(uint8_t page);

// Tells the observer every page number ShowStatusPage is called with, so a
// test sees which pages were asked for. nullptr for none.
void SetStatusPageObserver(std::function<void(uint8_t page)> observer);
// Back to the start state: no observer.
void ResetStatusLine();

}  // namespace quelm
