/*
 * Checks the telnet layer between a client and the door as a pure byte filter, with no socket
 * involved: what is left as data, what is answered, and how output is escaped. One table of inputs
 * is run twice on fresh protocol objects, first whole and then cut in two at each inner position.
 * The remaining input tests first make an offer or take over options and then feed client answers
 * to the same object, because the right reply depends on the option state it keeps.
 */
#include "platform/telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quelm::platform {
namespace {

using namespace std::string_literals;

constexpr char kIac = '\xFF';
constexpr char kDo = '\xFD';
constexpr char kDont = '\xFE';
constexpr char kWill = '\xFB';
constexpr char kWont = '\xFC';
constexpr char kSb = '\xFA';
constexpr char kSe = '\xF0';
constexpr char kNop = '\xF1';
constexpr char kAyt = '\xF6';
constexpr char kEcho = '\x01';
constexpr char kSga = '\x03';
// This is a NUL, so it has to be added to a std::string as a char; inside a plain C string literal
// it would end the text.
constexpr char kBinary = '\x00';
constexpr char kTerminalType = '\x18';
constexpr char kWindowSize = '\x1F';

struct Filtered {
  std::string data;
  std::string replies;
};

// Returns what this one call produced. The parser and option state stay in telnet, so several
// calls on one object behave like consecutive reads from one connection.
Filtered Feed(TelnetProtocol& telnet, const std::string& bytes) {
  Filtered result;
  telnet.Receive({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, result.data, result.replies);
  return result;
}

struct Case {
  const char* name;
  std::string from_client;
  std::string data;     // what the door reads
  std::string replies;  // what goes back to the client
};

// The leading ""s makes the sums string concatenation; "" + kIac would be pointer arithmetic.
// Literals containing NUL need the suffix to keep their full length, and "a\xFF" "b" is split
// because the b would otherwise be read as another hex digit.
const std::vector<Case> kCases = {
    {"plain text", "hello\x1B[A", "hello\x1B[A", ""},
    {"doubled IAC is one data byte", "a"s + kIac + kIac + "b", "a\xFF" "b", ""},
    {"CR NUL reads as CR", "x\r\0y"s, "x\ry", ""},
    {"CR LF keeps both bytes", "x\r\ny", "x\r\ny", ""},
    {"NUL not after CR stays", "\0\x4B"s, "\0\x4B"s, ""},
    {"only the NUL right after CR is dropped", "\r\r\0\0"s, "\r\r\0"s, ""},
    {"NUL after CR across a command", "\r"s + kIac + kNop + '\0', "\r", ""},
    {"commands are taken out", "a"s + kIac + kNop + "b" + kIac + kAyt, "ab", ""},
    {"DO ECHO is agreed", ""s + kIac + kDo + kEcho, "", ""s + kIac + kWill + kEcho},
    {"DO SGA is agreed", ""s + kIac + kDo + kSga, "", ""s + kIac + kWill + kSga},
    {"DO of an unknown option is refused", ""s + kIac + kDo + kTerminalType, "",
     ""s + kIac + kWont + kTerminalType},
    {"WILL of an unknown option is refused", ""s + kIac + kWill + kWindowSize, "",
     ""s + kIac + kDont + kWindowSize},
    {"the client's echo is refused", ""s + kIac + kWill + kEcho, "", ""s + kIac + kDont + kEcho},
    {"the client's binary is agreed", ""s + kIac + kWill + kBinary, "", ""s + kIac + kDo + kBinary},
    {"a repeated request is answered once", ""s + kIac + kDo + kEcho + kIac + kDo + kEcho, "",
     ""s + kIac + kWill + kEcho},
    {"switching off what is off needs no answer", ""s + kIac + kDont + kEcho + kIac + kWont + kBinary, "", ""},
    {"switching off what is on is acknowledged", ""s + kIac + kDo + kEcho + kIac + kDont + kEcho, "",
     ""s + kIac + kWill + kEcho + kIac + kWont + kEcho},
    {"subnegotiation is skipped", "a"s + kIac + kSb + kWindowSize + "\0\x50\0\x18"s + kIac + kSe + "b", "ab", ""},
    {"doubled IAC inside a subnegotiation", "a"s + kIac + kSb + kWindowSize + kIac + kIac + "z" + kIac + kSe + "b",
     "ab", ""},
    {"a command ends an unterminated subnegotiation",
     ""s + kIac + kSb + kTerminalType + "xy" + kIac + kDo + kTerminalType + "b", "b",
     ""s + kIac + kWont + kTerminalType},
    {"IAC at the very end waits for more", "a"s + kIac, "a", ""},
};

TEST(TelnetTest, FiltersInputAsAWhole) {
  for (const Case& c : kCases) {
    TelnetProtocol telnet;
    const Filtered result = Feed(telnet, c.from_client);
    EXPECT_EQ(result.data, c.data) << c.name;
    EXPECT_EQ(result.replies, c.replies) << c.name;
  }
}

TEST(TelnetTest, FiltersInputSplitAtEveryByte) {
  for (const Case& c : kCases) {
    // Starting at 1 and stopping before the size leaves neither half empty. A cut through IAC IAC
    // between "a" and "b" must give "a" first and "\xFF" "b" second, so a pending IAC, CR or
    // subnegotiation has to survive from one call to the next.
    for (size_t split = 1; split < c.from_client.size(); ++split) {
      TelnetProtocol telnet;
      Filtered first = Feed(telnet, c.from_client.substr(0, split));
      const Filtered second = Feed(telnet, c.from_client.substr(split));
      EXPECT_EQ(first.data + second.data, c.data) << c.name << " split at " << split;
      EXPECT_EQ(first.replies + second.replies, c.replies) << c.name << " split at " << split;
    }
  }
}

TEST(TelnetTest, NegotiatesCharacterModeEchoAndBinary) {
  TelnetProtocol telnet;
  std::string offer;
  telnet.StartNegotiation(offer);
  // These four offers count as requests already made. That is why the client's DO ECHO below gets
  // no answer, while the same bytes sent to a fresh object in the table are answered with WILL
  // ECHO.
  EXPECT_EQ(offer, ""s + kIac + kWill + kSga + kIac + kWill + kEcho + kIac + kWill + kBinary + kIac + kDo + kBinary);

  // A client that agrees gets no further answer: nothing bounces.
  const Filtered agreed =
      Feed(telnet, ""s + kIac + kDo + kSga + kIac + kDo + kEcho + kIac + kDo + kBinary + kIac + kWill + kBinary);
  EXPECT_EQ(agreed.replies, "");
  EXPECT_TRUE(telnet.LocalOption(telnet::kEcho));
  EXPECT_TRUE(telnet.LocalOption(telnet::kSuppressGoAhead));
  EXPECT_TRUE(telnet.LocalOption(telnet::kBinary));
  EXPECT_TRUE(telnet.RemoteOption(telnet::kBinary));
}

TEST(TelnetTest, ARefusedOfferIsNotRepeated) {
  TelnetProtocol telnet;
  std::string offer;
  telnet.StartNegotiation(offer);
  // DONT and WONT here answer the door's own offers, so replying to them would start a loop; the
  // options simply stay off, and a later DO counts as a new request.
  const Filtered refused = Feed(telnet, ""s + kIac + kDont + kBinary + kIac + kWont + kBinary);
  EXPECT_EQ(refused.replies, "");
  EXPECT_FALSE(telnet.LocalOption(telnet::kBinary));
  EXPECT_FALSE(telnet.RemoteOption(telnet::kBinary));
  // The client may still change its mind later.
  EXPECT_EQ(Feed(telnet, ""s + kIac + kDo + kBinary).replies, ""s + kIac + kWill + kBinary);
}

TEST(TelnetTest, AHandedOverConnectionKeepsTheBbsOptions) {
  TelnetProtocol telnet;
  telnet.AssumeHandedOverOptions();
  // Echo and SGA are taken as already on, so asking for them again changes nothing and gets no
  // reply. DONT ECHO does change the state and is acknowledged with WONT.
  EXPECT_EQ(Feed(telnet, ""s + kIac + kDo + kEcho + kIac + kDo + kSga).replies, "");
  EXPECT_EQ(Feed(telnet, ""s + kIac + kDont + kEcho).replies, ""s + kIac + kWont + kEcho);
}

TEST(TelnetTest, OutputDoublesIac) {
  std::string out;
  // 0xFF is the one byte that gets doubled. 0xFE is a command code too, but has that meaning only
  // after an IAC, and the NUL after CR goes out as it is.
  for (uint8_t byte : {uint8_t{'a'}, uint8_t{0xFF}, uint8_t{'\r'}, uint8_t{0}, uint8_t{0xFE}}) {
    TelnetProtocol::AppendData(byte, out);
  }
  EXPECT_EQ(out, "a\xFF\xFF\r\0\xFE"s);
}

}  // namespace
}  // namespace quelm::platform
