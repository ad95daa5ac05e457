// The block and word scans that the output stages skip plain text with,
// against a byte-by-byte reading of the same text: every bound the stages
// use, special bytes at every place in a block and a word, and texts
// starting at every offset (the scans load unaligned).
#include "platform/byte_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace quelm::platform {
namespace {

struct Scan {
  uint8_t bound;
  int also;
};

// Bytes below the bound that stop a scan, and some that are only looked
// at: a scan must go on past those to a stop further on in the same block.
bool StopsAt(const Scan& scan, uint8_t c) {
  return (c < scan.bound && c % 3 != 0) || (scan.also >= 0 && c == static_cast<uint8_t>(scan.also));
}

size_t ByteByByte(const Scan& scan, std::string_view text) {
  size_t at = 0;
  while (at < text.size() && !StopsAt(scan, static_cast<uint8_t>(text[at]))) ++at;
  return at;
}

// Plain text with high bytes (art glyphs, which a borrow must not make look
// low) and, now and then, a byte below the bound or the extra one.
std::string Text(const Scan& scan, uint32_t seed, size_t length) {
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t pick = (seed >> 16) % 64;
    if (pick == 0) {
      text += static_cast<char>((seed >> 8) % scan.bound);
    } else if (pick == 1 && scan.also >= 0) {
      text += static_cast<char>(scan.also);
    } else if (pick < 20 || scan.bound == 128) {
      text += static_cast<char>(0x80 + (seed >> 9) % 128);
    } else {
      text += static_cast<char>(scan.bound + (seed >> 10) % (128 - scan.bound));
    }
  }
  return text;
}

TEST(ByteScanTest, FindsWhatAByteByByteReadingFinds) {
  // The bounds and extra bytes of the avatar stage, the code expander, the
  // ANSI stage, the local screen and the telnet layer, and the extremes.
  const Scan scans[] = {{0x1A, -1}, {0x1B, '`'}, {0x20, -1}, {0x0E, -1}, {0x20, 0x7F}, {1, 0xFF}, {128, -1}};
  for (const Scan& scan : scans) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
      const std::string text = Text(scan, seed, 70);
      for (size_t start = 0; start < 24; ++start) {
        for (size_t length = 0; start + length <= text.size(); length += 1 + length / 8) {
          const std::string_view part = std::string_view(text).substr(start, length);
          const auto stops = [&](uint8_t c) { return StopsAt(scan, c); };
          ASSERT_EQ(LengthBefore(part, scan.bound, scan.also, stops), ByteByByte(scan, part))
              << "bound " << int{scan.bound} << " also " << scan.also << " seed " << seed << " start " << start
              << " length " << length;
          ASSERT_EQ(LengthBeforeInBlocks(part, scan.bound, scan.also, stops), ByteByByte(scan, part))
              << "in blocks: bound " << int{scan.bound} << " also " << scan.also << " seed " << seed << " start "
              << start << " length " << length;
        }
      }
    }
  }
}

TEST(ByteScanTest, PlainWordsEndAtTheFirstWordWithASpecialByte) {
  for (size_t place = 0; place < 40; ++place) {
    std::string text(40, 'x');
    text[place] = '\x1b';
    EXPECT_EQ(PlainWordsLength(text, 0x1C), place / 8 * 8) << place;
    text[place] = '`';
    EXPECT_EQ(PlainWordsLength(text, 0x1C, '`'), place / 8 * 8) << place;
    EXPECT_EQ(PlainWordsLength(text, 0x1C), 40u) << place;
  }
  EXPECT_EQ(PlainWordsLength(std::string(13, '\xdb'), 0x20), 8u);  // high bytes are plain; the tail is no word
}

}  // namespace
}  // namespace quelm::platform
