// The floor of door_bench's start-up figure: the least a door can do before
// its caller sees a byte. Started exactly as the door is (the same folder,
// environment, console and socket), it opens and reads the drop file the
// door reads, EXITINFO.BBS, and writes one byte to the caller's socket on
// descriptor 3.
#include <fcntl.h>
#include <unistd.h>

int main() {
  char record[4096];
  const int drop_file = open("EXITINFO.BBS", O_RDONLY | O_CLOEXEC);
  if (drop_file >= 0) {
    (void)!read(drop_file, record, sizeof record);
    close(drop_file);
  }
  const char byte = 0;
  return write(3, &byte, 1) == 1 ? 0 : 1;
}
