// Feeds arbitrary bytes from a caller's UTF-8 terminal to the line's
// translation, whole and in pieces, and checks that the pieces give the
// same result, that only bytes the door may read come out (ASCII, or a
// byte from 128 to 255 for one whole character), and that what the door
// sends comes back as it went.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/utf8_line.h"

namespace {

using quelm::platform::Utf8Line;

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  Utf8Line whole;
  std::string whole_door;
  whole.Decode(input, whole_door);
  Check(whole_door.size() <= size);
  size_t ascii_typed = 0;
  for (const char c : input) ascii_typed += static_cast<uint8_t>(c) < 0x80 ? 1 : 0;
  size_t ascii_read = 0;
  for (const char c : whole_door) ascii_read += static_cast<uint8_t>(c) < 0x80 ? 1 : 0;
  // Every ASCII byte typed reaches the door, and no other byte turns into one.
  Check(ascii_read == ascii_typed);

  // The same bytes in pieces whose lengths the input itself chooses.
  Utf8Line pieces;
  std::string pieces_door;
  for (size_t at = 0; at < size;) {
    const size_t length = std::min<size_t>(size - at, 1 + data[at] % 5);
    pieces.Decode(input.substr(at, length), pieces_door);
    at += length;
  }
  Check(pieces_door == whole_door);

  // The input taken as the door's own bytes: sent, and read back unchanged.
  std::string sent;
  Utf8Line::Encode(input, sent);
  Check(sent.size() <= size * Utf8Line::kMaxEncodedLength);
  Check(sent.find('\xFF') == std::string::npos);
  Utf8Line reader;
  std::string read_back;
  reader.Decode(sent, read_back);
  Check(read_back == input);
  return 0;
}
