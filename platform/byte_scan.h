// Skipping plain text eight bytes at a time. The stages of the output
// pipeline each look for a few special bytes (ESC, ^V, CR, a backquote) in
// runs of text that mostly hold none of them; a word of eight bytes is
// tested at once, and only a word that may hold one is looked at byte by
// byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quelm::platform {

namespace byte_scan {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// True when some byte of the word is below the bound (at most 128). The
// classic test: a byte below the bound borrows into its high bit, and only
// bytes whose high bit was clear count.
constexpr bool HasByteBelow(uint64_t word, uint8_t bound) { return ((word - kOnes * bound) & ~word & kHighBits) != 0; }

constexpr bool HasByte(uint64_t word, uint8_t value) { return HasByteBelow(word ^ (kOnes * value), 1); }

}  // namespace byte_scan

// How many bytes from the start lie in whole words of eight with no byte
// below `bound` (at most 128) and, when `also` is given, none equal to it:
// a scan for bytes of that kind may start there.
inline size_t PlainWordsLength(std::string_view text, uint8_t bound, int also = -1) {
  size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    if (byte_scan::HasByteBelow(word, bound)) break;
    if (also >= 0 && byte_scan::HasByte(word, static_cast<uint8_t>(also))) break;
  }
  return at;
}

// How many bytes from the start come before the first for which `stops`
// holds, where `stops` holds for no byte of `bound` or above other than
// `also`. The scan goes on word by word after each word it had to look
// into, so one line end or colour code does not leave the rest of the text
// to be read a byte at a time.
template <typename Stops>
size_t LengthBefore(std::string_view text, uint8_t bound, int also, Stops stops) {
  size_t at = 0;
  while (at < text.size()) {
    at += PlainWordsLength(text.substr(at), bound, also);
    const size_t word_end = at + 8 < text.size() ? at + 8 : text.size();
    for (; at < word_end; ++at) {
      if (stops(static_cast<uint8_t>(text[at]))) return at;
    }
  }
  return at;
}

}  // namespace quelm::platform
