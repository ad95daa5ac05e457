// What the door gives back to the system while it waits.
#pragma once

namespace quelm::platform {

// Returns the pages of memory freed since start-up (the drop files', the
// configuration's and the screens' passing buffers) to the system, so an
// idle door keeps only what it still holds: on a BBS with many nodes, each
// waiting door costs every page it once touched. Call it where the door
// comes to rest, not in a loop: it walks the allocator's free lists.
void ReturnFreedMemory();

// Makes now, at start, the allocations the C library keeps for good once it
// has made them (the time zone, read at the first local time). Made later,
// they would land above buffers the door frees on the way, and each would
// keep a page of every idle door from going back to the system.
void MakeLastingAllocationsNow();

}  // namespace quelm::platform
