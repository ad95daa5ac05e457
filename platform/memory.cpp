#include "platform/memory.h"

#include <malloc.h>

#include <ctime>

namespace quelm::platform {

void ReturnFreedMemory() {
#if defined(__GLIBC__)
  // Unlike the trim at free(), which only shortens the heap's top, this
  // also releases whole free pages in the middle of it.
  malloc_trim(0);
#endif
}

void MakeLastingAllocationsNow() { tzset(); }

}  // namespace quelm::platform
