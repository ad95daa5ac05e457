/*
 * Checks both directions of the caller's UTF-8 line: typed bytes become code page 437 for the
 * door, and the door's bytes become UTF-8. One table of typed input is decoded whole and then cut
 * at each place, with a new Utf8Line for each run because the object remembers an unfinished
 * character between calls. Encoding keeps no such state: it is static and appends to the string it
 * is given. The last test joins the two by sending each high byte out and typing it back.
 */
#include "platform/utf8_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp437.h"

namespace quelm::platform {
namespace {

using namespace std::string_literals;

// Collects the output of one call only; an unfinished character stays in the line object for the
// next call.
std::string Decode(Utf8Line& line, const std::string& typed) {
  std::string door;
  line.Decode(typed, door);
  return door;
}

struct Case {
  const char* name;
  std::string typed;  // what the caller's UTF-8 terminal sends
  std::string door;   // the code page 437 bytes the door reads
};

// Some literals are split, as in "\xAC" "b", because a hex escape would take the b as another
// digit. In the over-long case C1 81 would come out as 'A' if its length were not checked; only
// the C3 A9 at the end is a real character and gives 0x82.
const std::vector<Case> kTyped = {
    {"ASCII and an ANSI key pass", "abc\x1B[A\r", "abc\x1B[A\r"},
    {"control bytes typed as such pass", "\x01\x08\x7F", "\x01\x08\x7F"},
    {"two-byte letters", "caf\xC3\xA9 \xC3\x9C", "caf\x82 \x9A"},
    {"three-byte box drawing and blocks", "\xE2\x95\x94\xE2\x94\x80\xE2\x96\x88", "\xC9\xC4\xDB"},
    {"no-break space is byte 255", "\xC2\xA0", "\xFF"},
    {"a character the PC has no byte for is dropped", "a\xE2\x82\xAC" "b", "ab"},
    {"the glyph of a control byte is dropped", "a\xE2\x98\xBA\xE2\x99\xAA" "b", "ab"},
    {"the house glyph of 127 is dropped", "\xE2\x8C\x82", ""},
    {"four-byte characters are dropped", "x\xF0\x9F\x98\x80y", "xy"},
    {"a lone continuation byte is dropped", "a\x80\xBF" "b", "ab"},
    {"a cut-short character gives way to ASCII", "\xC3" "a\xE2\x95" "b", "ab"},
    {"a cut-short character gives way to ESC", "\xE2\x95\x1B[D", "\x1B[D"},
    {"a cut-short character gives way to the next one", "\xE2\xC3\xA9", "\x82"},
    {"over-long forms are not characters", "\xC1\x81\xC0\x80\xE0\x82\xA9\xC3\xA9", "\x82"},
    {"surrogates are not characters", "\xED\xA0\x80" "a", "a"},
    {"bytes UTF-8 never uses", "\xFF\xFE\xF8\x88" "a", "a"},
    {"beyond the last code point", "\xF4\x90\x80\x80\xF7\xBF\xBF\xBF" "a", "a"},
};

TEST(Utf8LineTest, TypedCharactersBecomeTheDoorsBytes) {
  for (const Case& c : kTyped) {
    Utf8Line line;
    EXPECT_EQ(Decode(line, c.typed), c.door) << c.name;
  }
}

TEST(Utf8LineTest, TypedCharactersSplitAtEveryByte) {
  for (const Case& c : kTyped) {
    // Starts at 1 and stops before the end, so neither part is empty.
    for (size_t split = 1; split < c.typed.size(); ++split) {
      Utf8Line line;
      // Kept in a variable because the order in which the two sides of a + are evaluated is not
      // fixed, and the first part has to be decoded first.
      const std::string first = Decode(line, c.typed.substr(0, split));
      EXPECT_EQ(first + Decode(line, c.typed.substr(split)), c.door) << c.name << " split at " << split;
    }
  }
}

TEST(Utf8LineTest, AnUnfinishedCharacterWaitsForTheRest) {
  Utf8Line line;
  EXPECT_EQ(Decode(line, "\xE2\x95"), "");
  // E2 95 90 is U+2550, the double horizontal line, which is byte 0xCD.
  EXPECT_EQ(Decode(line, "\x90"), "\xCD");
}

TEST(Utf8LineTest, OnlyTheHighBytesAreTranslated) {
  std::string sent;
  // The escape sequence, the line end and a closing NUL must come through unchanged; 0xFF turns
  // into C2 A0 and 0x82 into C3 A9.
  Utf8Line::Encode("\x1B[1;33m\xC9\xCD\xBB ok \xFF\x82\r\n"s + '\0', sent);
  EXPECT_EQ(sent, "\x1B[1;33m\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 ok \xC2\xA0\xC3\xA9\r\n"s + '\0');
}

// A long text goes out in words of eight where it can: each byte value, at
// each place of a word and after runs of either kind, is sent as it is
// when sent alone, after what the buffer held already.
TEST(Utf8LineTest, ALongTextIsSentAsItsBytesOneByOne) {
  std::string text;
  for (int byte = 0; byte < 256; ++byte) {
    // Runs of 0 to 10 plain bytes before and 0 to 4 high bytes after keep shifting where the
    // tested byte falls within a group of eight.
    text += std::string(static_cast<size_t>(byte % 11), 'a') + static_cast<char>(byte) +
            std::string(static_cast<size_t>(byte % 5), '\xDB');
  }
  std::string whole = "kept";
  Utf8Line::Encode(text, whole);
  std::string one_by_one = "kept";
  // A single byte can never fill a word of eight, so this gives the plain result to compare with.
  for (const char c : text) Utf8Line::Encode(std::string_view(&c, 1), one_by_one);
  EXPECT_EQ(whole, one_by_one);
}

TEST(Utf8LineTest, EveryHighByteComesBackAsTyped) {
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    std::string sent;
    Utf8Line::Encode(std::string(1, static_cast<char>(byte)), sent);
    EXPECT_LE(sent.size(), Utf8Line::kMaxEncodedLength);
    EXPECT_EQ(sent.find('\xFF'), std::string::npos) << byte;  // never a telnet IAC
    Utf8Line line;
    // Works for all 128 bytes only if no two share a character; 0xFF, for one, goes out as a
    // no-break space and returns as 0xFF.
    EXPECT_EQ(Decode(line, sent), std::string(1, static_cast<char>(byte))) << byte;
  }
}

}  // namespace
}  // namespace quelm::platform
