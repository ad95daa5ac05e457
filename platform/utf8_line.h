// A caller whose terminal speaks UTF-8 on a line marked ",utf8": the door
// goes on speaking code page 437, and only the bytes 128 to 255 are
// translated, both ways. ASCII, and with it every byte of an ANSI sequence,
// passes unchanged. A pure state machine like the telnet one: a character
// split across reads resumes at the next call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quelm::platform {

class Utf8Line {
 public:
  // The most bytes one of the door's bytes becomes on the line.
  static constexpr size_t kMaxEncodedLength = 3;

  // The room EncodeInto needs for that many of the door's bytes: the longest
  // form of each, and one byte more, where the last slot of four may reach.
  static constexpr size_t Room(size_t bytes) { return bytes * kMaxEncodedLength + 1; }

  // Appends the door's bytes for the caller: each byte from 128 to 255 as
  // its code page 437 glyph in UTF-8, every other byte as it is.
  static void Encode(std::string_view cp437, std::string& to_caller);
  // The same, written at `out`, which has Room(cp437.size()) bytes; returns
  // the end of what it took. The room past that end may have been written.
  static char* EncodeInto(std::string_view cp437, char* out);

  // Appends what the caller typed as the door's bytes: ASCII as it is, a
  // character with a code page 437 form from 128 to 255 as that one byte.
  // Everything else is dropped: characters the PC has no byte for, the
  // glyphs of the control bytes (so typed text never becomes a control key),
  // and malformed UTF-8, after which the next byte starts afresh.
  void Decode(std::string_view from_caller, std::string& to_door);

 private:
  void DecodeByte(uint8_t byte, std::string& to_door);
  void Start(uint8_t byte, std::string& to_door);

  char32_t code_point_ = 0;
  uint8_t length_ = 0;     // bytes of the character so far
  uint8_t remaining_ = 0;  // continuation bytes still to come
};

}  // namespace quelm::platform
