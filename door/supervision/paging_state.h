// Whether the caller may page the sysop. The BBS and the door share the
// choice through PAGESTAT.RA in the BBS's system directory: a text file
// whose first line is the state as a decimal number. Nothing is held in
// memory; every question reads the file again, so a change made on another
// node shows at the next drawing of the status line.
#pragma once

#include <cstdint>

namespace quelm {

using PagingState = uint8_t;

namespace paging_state {
constexpr PagingState kPagingHours = 1;  // follow the configured hours; also a missing file
constexpr PagingState kOff = 2;
constexpr PagingState kOn = 3;
}  // namespace paging_state

// The state in PAGESTAT.RA: the low byte of the number on its first line,
// or kPagingHours when the file is missing, unreadable or not a number.
PagingState ReadPagingState();
// Replaces PAGESTAT.RA with the state and CR LF. A file that cannot be
// written ends the door with a run-time I/O error.
void WritePagingState(PagingState state);
// Whether paging is allowed now: by the state, and with kPagingHours (or a
// state the door does not know) by today's paging hours, which may run over
// midnight.
bool PagingAllowed();

}  // namespace quelm
