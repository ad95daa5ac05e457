// Skipping plain text many bytes at a time. The stages of the output
// pipeline each look for a few special bytes (ESC, ^V, CR, a backquote) in
// runs of text that mostly hold none of them; a block of sixteen bytes (with
// SSE2, which every x86-64 has) or a word of eight is tested at once, and
// only the bytes the test flags are looked at one by one.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quelm::platform {

namespace byte_scan {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// The high bit of each byte of the word that may be below the bound (at
// most 128) or equal to `also` (when it is given). The classic test: a byte
// below the bound borrows into its high bit, and only bytes whose high bit
// was clear count. The lowest flagged byte is exact; the borrow from it may
// flag or hide bytes above it, so a scan that goes on past a flagged byte
// tests the word again from the next one.
constexpr uint64_t Flagged(uint64_t word, uint8_t bound, int also) {
  uint64_t flags = (word - kOnes * bound) & ~word & kHighBits;
  if (also >= 0) {
    const uint64_t equal = word ^ (kOnes * static_cast<uint8_t>(also));
    flags |= (equal - kOnes) & ~equal & kHighBits;
  }
  return flags;
}

inline uint64_t LoadWord(const char* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

#if defined(__SSE2__)
constexpr size_t kBlock = 16;

// Bit i set where byte i of the block is below the bound (1 to 128) or
// equal to `also`: exact, every byte on its own.
inline unsigned FlaggedInBlock(const char* bytes, uint8_t bound, int also) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  // Unsigned "below": the byte is its own minimum with bound - 1.
  const __m128i below =
      _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(static_cast<char>(bound - 1))), block);
  __m128i flags = below;
  if (also >= 0) flags = _mm_or_si128(flags, _mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(also))));
  return static_cast<unsigned>(_mm_movemask_epi8(flags));
}
#endif

}  // namespace byte_scan

// How many bytes from the start lie in whole words of eight with no byte
// below `bound` (at most 128) and, when `also` is given, none equal to it:
// a scan for bytes of that kind may start there.
inline size_t PlainWordsLength(std::string_view text, uint8_t bound, int also = -1) {
  size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    if (byte_scan::Flagged(byte_scan::LoadWord(text.data() + at), bound, also) != 0) break;
  }
  return at;
}

// How many bytes from the start come before the first for which `stops`
// holds, where `stops` holds for no byte of `bound` (1 to 128) or above
// other than `also`. Only the bytes below the bound or equal to `also` are
// handed to `stops`; the rest are passed over a block at a time.
template <typename Stops>
size_t LengthBefore(std::string_view text, uint8_t bound, int also, Stops stops) {
  const char* const bytes = text.data();
  const size_t size = text.size();
  size_t at = 0;
#if defined(__SSE2__)
  for (; at + byte_scan::kBlock <= size; at += byte_scan::kBlock) {
    for (unsigned flags = byte_scan::FlaggedInBlock(bytes + at, bound, also); flags != 0; flags &= flags - 1) {
      const size_t flagged = at + static_cast<size_t>(std::countr_zero(flags));
      if (stops(static_cast<uint8_t>(bytes[flagged]))) return flagged;
    }
  }
#endif
  while (at + 8 <= size) {
    const uint64_t flags = byte_scan::Flagged(byte_scan::LoadWord(bytes + at), bound, also);
    if (flags == 0) {
      at += 8;
      continue;
    }
    // Bytes are numbered from the low end of the loaded word.
    const size_t flagged = at + static_cast<size_t>(std::countr_zero(flags)) / 8;
    if (stops(static_cast<uint8_t>(bytes[flagged]))) return flagged;
    at = flagged + 1;
  }
  for (; at < size; ++at) {
    const auto byte = static_cast<uint8_t>(bytes[at]);
    if ((byte < bound || byte == also) && stops(byte)) return at;
  }
  return at;
}

// As LengthBefore, for texts that are most often several blocks long: the
// bytes after the last whole block are read as the end of one more block
// (over bytes already passed), not one by one; the blocks with no flagged
// byte are passed in a loop of their own.
template <typename Stops>
size_t LengthBeforeInBlocks(std::string_view text, uint8_t bound, int also, Stops stops) {
#if defined(__SSE2__)
  const size_t size = text.size();
  if (size >= byte_scan::kBlock) {
    const char* const bytes = text.data();
    const size_t last = size - byte_scan::kBlock;
    // The first flagged byte of the block at `at` that stops, or size.
    const auto stop_in = [bytes, size, &stops](size_t at, unsigned flags) {
      for (; flags != 0; flags &= flags - 1) {
        const size_t flagged = at + static_cast<size_t>(std::countr_zero(flags));
        if (stops(static_cast<uint8_t>(bytes[flagged]))) return flagged;
      }
      return size;
    };
    size_t at = 0;
    for (; at <= last; at += byte_scan::kBlock) {
      if (const unsigned flags = byte_scan::FlaggedInBlock(bytes + at, bound, also); flags != 0) {
        if (const size_t stop = stop_in(at, flags); stop != size) return stop;
      }
    }
    if (at < size) {
      if (const unsigned flags = byte_scan::FlaggedInBlock(bytes + last, bound, also) >> (at - last); flags != 0) {
        return stop_in(at, flags);
      }
    }
    return size;
  }
#endif
  return LengthBefore(text, bound, also, stops);
}

}  // namespace quelm::platform
