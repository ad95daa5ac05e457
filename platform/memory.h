// What the door gives back to the system while it waits.
#pragma once

namespace quelm::platform {

// Returns the pages of memory freed since start-up (the drop files', the
// configuration's and the screens' passing buffers) to the system, so an
// idle door keeps only what it still holds: on a BBS with many nodes, each
// waiting door costs every page it once touched. Call it where the door
// comes to rest, not in a loop: it walks the allocator's free lists.
void ReturnFreedMemory();

}  // namespace quelm::platform
