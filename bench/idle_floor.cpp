// The floor of memory_bench's figure: the least an idle door can cost, a
// program linked with the door's options (position-independent, the C
// library shared) that sends its caller one byte and waits for the
// hang-up, doing nothing else. It uses nothing of the C++ run time, so
// none of that is linked in.
#include <unistd.h>

int main() {
  const char byte = 0;
  if (write(3, &byte, 1) != 1) return 1;
  char got = 0;
  while (read(3, &got, 1) > 0) {
  }
  return 0;
}
