// Terminal bytes to BIOS keys.
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quelm::platform {
namespace {

constexpr BiosKey Char(uint8_t character) { return BiosKey{character, 0}; }
constexpr BiosKey Scan(uint8_t scan_code) { return BiosKey{0, scan_code}; }
constexpr BiosKey kEsc = Char(27);

struct Row {
  std::string bytes;
  bool time_out_after;  // the time-out is reported after the last byte
  std::vector<BiosKey> keys;
};

const Row kRows[] = {
    // Ordinary characters.
    {"aZ 9~", false, {Char('a'), Char('Z'), Char(' '), Char('9'), Char('~')}},
    {"\r", false, {Char(13)}},
    {"\x7f\x08", false, {Char(8), Char(8)}},
    {"\x03", false, {Char(3)}},  // Ctrl-C is a key like any other
    {std::string("\0", 1), false, {Scan(3)}},
    {"\t\x1a", false, {Char(9), Char(26)}},
    // Cursor keys, normal and application mode.
    {"\x1b[A\x1b[B\x1b[D\x1b[C", false, {Scan(72), Scan(80), Scan(75), Scan(77)}},
    {"\x1bOA\x1bOB\x1bOD\x1bOC", false, {Scan(72), Scan(80), Scan(75), Scan(77)}},
    // Home and End in all their forms.
    {"\x1b[1~\x1b[H\x1bOH\x1b[7~", false, {Scan(71), Scan(71), Scan(71), Scan(71)}},
    {"\x1b[4~\x1b[F\x1bOF\x1b[8~", false, {Scan(79), Scan(79), Scan(79), Scan(79)}},
    {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", false, {Scan(82), Scan(83), Scan(73), Scan(81)}},
    // Function keys.
    {"\x1bOP\x1bOQ\x1bOR\x1bOS", false, {Scan(59), Scan(60), Scan(61), Scan(62)}},
    {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~", false, {Scan(59), Scan(60), Scan(61), Scan(62)}},
    {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", false,
     {Scan(63), Scan(64), Scan(65), Scan(66), Scan(67), Scan(68)}},
    {"\x1b[[A\x1b[[E", false, {Scan(59), Scan(63)}},  // the Linux console
    {"\x1b[23~\x1b[24~", false, {Scan(133), Scan(134)}},
    // Modifiers.
    {"\x1b[1;5D\x1b[1;5C", false, {Scan(115), Scan(116)}},
    {"\x1b[1;3P\x1b[1;3S\x1b[15;3~\x1b[21;3~", false, {Scan(104), Scan(107), Scan(108), Scan(113)}},
    {"\x1b[1;2P\x1b[1;5P\x1b[5;5~\x1b[1;5H", false, {Scan(84), Scan(94), Scan(132), Scan(119)}},
    {"\x1bO3P\x1b[1;2A", false, {Scan(104), Scan(72)}},
    {"\x1b\x1bOP\x1b\x1b[21~", false, {Scan(104), Scan(113)}},  // ESC ESC as the Alt prefix
    {"\x1b[1;3A\x1b[3;3~", false, {}},  // Alt with a cursor key has no code
    {"\x1b[Z", false, {Scan(15)}},
    // Alt plus a letter or digit, either case.
    {"\x1bq\x1bP\x1b" "a\x1bL\x1bz\x1bM\x1bx", false,
     {Scan(16), Scan(25), Scan(30), Scan(38), Scan(44), Scan(50), Scan(45)}},
    {"\x1b" "1\x1b" "0\x1b=", false, {Scan(120), Scan(129), Scan(131)}},
    // The ESC key is a lone ESC and silence.
    {"\x1b", true, {kEsc}},
    {"\x1b\x1b", true, {kEsc, kEsc}},
    {"\x1b\x1b\x1bOP", false, {kEsc, Scan(104)}},
    {"\x1b\x1bx", false, {kEsc, Scan(45)}},
    {"\x1bO", true, {Scan(24)}},  // ESC O alone was Alt-O
    {"x\x1b", true, {Char('x'), kEsc}},
    // Unknown sequences are dropped whole.
    {"\x1b[99~x", false, {Char('x')}},
    {"\x1b[?1;2cx", false, {Char('x')}},
    {"\x1b[<0;10;5Mx", false, {Char('x')}},
    {"\x1b[1;2;3Dx", false, {Char('x')}},
    {"\x1b[200~x", false, {Char('x')}},
    {"\x1b[9999999999999999999999999999~x", false, {Char('x')}},
    {"\x1b[1 qx", false, {Char('x')}},
    {"\x1b[[Zx", false, {Char('x')}},
    {"\x1b[12", true, {}},
    {"\x1b!\x1b\r\x1b\x7f", false, {}},
    // A byte that cannot belong to a sequence ends it and counts afresh.
    {"\x1b[1\r", false, {Char(13)}},
    {"\x1b[1\x1b[B", false, {Scan(80)}},
    {"\x1bO\x1b[A", false, {Scan(72)}},
    // The numeric keypad in application mode.
    {"\x1bOp\x1bOy\x1bOM\x1bOk", false, {Char('0'), Char('9'), Char(13), Char('+')}},
    // UTF-8 becomes code page 437.
    {"\xc3\xa9\xc3\x84\xe2\x96\x91\xc3\x9f", false, {Char(0x82), Char(0x8E), Char(0xB0), Char(0xE1)}},
    {"\xe2\x98\xba\xe2\x82\xacx", false, {Char('x')}},  // no control glyphs, no euro sign
    {"\xc3x\xc0\xaf\xed\xa0\x80\xff\x80y", false, {Char('x'), Char('y')}},
    {"\xe2\x96", true, {}},
    {"\x1b\xc3\xa9", false, {Char(0x82)}},
};

std::string Printable(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F) {
      text += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      text += hex;
    }
  }
  return text;
}

std::vector<BiosKey> Decode(const std::vector<std::string>& reads, bool time_out_after) {
  KeyDecoder decoder;
  std::vector<BiosKey> keys;
  for (const std::string& bytes : reads) decoder.Feed(bytes, keys);
  if (time_out_after) decoder.TimeOut(keys);
  EXPECT_EQ(decoder.Pending(), false);
  return keys;
}

TEST(KeyDecoderTest, TableOfBytesToKeys) {
  for (const Row& row : kRows) {
    EXPECT_EQ(Decode({row.bytes}, row.time_out_after), row.keys) << Printable(row.bytes);
  }
}

TEST(KeyDecoderTest, EveryRowSplitAtEveryByte) {
  for (const Row& row : kRows) {
    for (size_t split = 1; split < row.bytes.size(); ++split) {
      const std::vector<std::string> reads{row.bytes.substr(0, split), row.bytes.substr(split)};
      EXPECT_EQ(Decode(reads, row.time_out_after), row.keys) << Printable(row.bytes) << " split at " << split;
    }
  }
}

TEST(KeyDecoderTest, PendingUntilTheSequenceEndsOrTimesOut) {
  KeyDecoder decoder;
  std::vector<BiosKey> keys;
  decoder.Feed("\x1b[1;5", keys);
  EXPECT_TRUE(decoder.Pending());
  EXPECT_TRUE(keys.empty());
  decoder.Feed("D", keys);
  EXPECT_FALSE(decoder.Pending());
  EXPECT_EQ(keys, std::vector<BiosKey>{Scan(115)});
  // A time-out in the middle drops the sequence, and what follows is typed.
  keys.clear();
  decoder.Feed("\x1b[", keys);
  decoder.TimeOut(keys);
  decoder.Feed("A", keys);
  EXPECT_EQ(keys, std::vector<BiosKey>{Char('A')});
  // A time-out with nothing pending does nothing.
  keys.clear();
  decoder.TimeOut(keys);
  EXPECT_TRUE(keys.empty());
}

TEST(KeyDecoderTest, OverlongSequenceIsSwallowedToItsEnd) {
  KeyDecoder decoder;
  std::vector<BiosKey> keys;
  const std::string endless = "\x1b[" + std::string(10000, '1');
  decoder.Feed(endless, keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(decoder.Pending());
  decoder.Feed("~q", keys);
  EXPECT_EQ(keys, std::vector<BiosKey>{Char('q')});
}

}  // namespace
}  // namespace quelm::platform
