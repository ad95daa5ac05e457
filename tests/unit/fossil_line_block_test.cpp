// Blocks of bytes handed to the caller's line in one call: they reach the
// peer as the same bytes sent one by one would, framed for telnet where the
// line speaks it, and a lost carrier drops what follows.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "platform/fossil_driver.h"
#include "platform/fossil_line.h"
#include "platform/termination.h"
#include "support/null_line.h"

namespace quelm::platform {
namespace {

using namespace std::string_literals;

// Reads what the peer has been sent, until nothing more comes for a moment.
std::string ReadAll(int fd) {
  std::string got;
  for (;;) {
    pollfd readable{fd, POLLIN, 0};
    if (poll(&readable, 1, 100) <= 0) return got;
    char chunk[65536];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) return got;
    got.append(chunk, static_cast<size_t>(n));
  }
}

class FossilLineBlockTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair_), 0); }
  void TearDown() override {
    line_.reset();
    for (int fd : pair_) {
      if (fd >= 0) close(fd);
    }
  }

  FossilLine& Line(TelnetMode telnet = TelnetMode::kNone, CharacterSet characters = CharacterSet::kCp437) {
    line_ = std::make_unique<FossilLine>(LineDescriptors{pair_[1], pair_[1], CarrierKind::kStream, false}, telnet,
                                         characters);
    EXPECT_TRUE(line_->Start());
    return *line_;
  }
  // What the peer received once everything buffered was written.
  std::string Received() {
    line_->Stop();
    return ReadAll(pair_[0]);
  }

  int pair_[2] = {-1, -1};
  std::unique_ptr<FossilLine> line_;
};

TEST_F(FossilLineBlockTest, ABlockArrivesAsTheSameBytesSentOneByOne) {
  const std::string text = "plain \xff\xff bytes\r\n\x1b[1;33m \x00 and \xfe\xff end"s;
  struct Case {
    TelnetMode telnet;
    std::string expected;
  };
  const Case cases[] = {
      {TelnetMode::kNone, text},
      {TelnetMode::kHandedOver, "plain \xff\xff\xff\xff bytes\r\n\x1b[1;33m \x00 and \xfe\xff\xff end"s},
  };
  for (const Case& c : cases) {
    Line(c.telnet).TransmitBlock(text);
    EXPECT_EQ(Received(), c.expected);
    FossilLine& line = Line(c.telnet);
    for (char byte : text) line.Transmit(static_cast<uint8_t>(byte));
    EXPECT_EQ(Received(), c.expected);
  }
}

TEST_F(FossilLineBlockTest, ABlockLongerThanTheBufferArrivesWhole) {
  std::string text;
  for (size_t i = 0; text.size() < 5 * kTransmitBufferSize; ++i) text += "line " + std::to_string(i) + "\xff\r\n";
  for (TelnetMode telnet : {TelnetMode::kNone, TelnetMode::kHandedOver}) {
    FossilLine& line = Line(telnet);
    std::string received;
    std::thread reader([&] { received = ReadAll(pair_[0]); });
    line.TransmitBlock(text);
    line.Stop();
    reader.join();
    std::string expected = text;
    if (telnet != TelnetMode::kNone) {
      for (size_t at = expected.find('\xff'); at != std::string::npos; at = expected.find('\xff', at + 2)) {
        expected.insert(at, 1, '\xff');
      }
    }
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
  }
}

// Every byte the door may send, as a UTF-8 caller's terminal gets it: the
// bytes below 128 as they are (the control bytes and ESC too), each one
// above as the PC's glyph, none of them a telnet command. Many times over,
// far more than the buffer holds, in one block and byte by byte.
TEST_F(FossilLineBlockTest, AUtf8LineSendsEachByteAsItsGlyph) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  const std::string glyphs = all.substr(0, 128) +
                             "ÇüéâäàåçêëèïîìÄÅ"
                             "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
                             "áíóúñÑªº¿⌐¬½¼¡«»"
                             "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
                             "└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
                             "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
                             "αßΓπΣσµτΦΘΩδ∞φε∩"
                             "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
  std::string text;
  std::string expected;
  while (text.size() < 5 * kTransmitBufferSize) {
    text += all;
    expected += glyphs;
  }
  for (TelnetMode telnet : {TelnetMode::kNone, TelnetMode::kHandedOver}) {
    for (bool block : {true, false}) {
      FossilLine& line = Line(telnet, CharacterSet::kUtf8);
      std::string received;
      std::thread reader([&] { received = ReadAll(pair_[0]); });
      if (block) {
        line.TransmitBlock(text);
      } else {
        for (char byte : text) line.Transmit(static_cast<uint8_t>(byte));
      }
      line.Stop();
      reader.join();
      const auto differ = std::mismatch(received.begin(), received.end(), expected.begin(), expected.end());
      EXPECT_EQ(received.size(), expected.size()) << (block ? "block" : "byte by byte");
      EXPECT_TRUE(received == expected) << (block ? "block" : "byte by byte") << ": differs at "
                                        << differ.first - received.begin();
    }
  }
}

TEST_F(FossilLineBlockTest, AfterAHangUpTheBlockIsDropped) {
  FossilLine& line = Line();
  close(pair_[0]);
  pair_[0] = -1;
  line.TransmitBlock("nobody reads this"s);
  EXPECT_EQ(line.Status() & kStatusCarrier, 0);
  line.TransmitBlock(std::string(3 * kTransmitBufferSize, 'x'));  // returns at once
  EXPECT_NE(line.Status() & kStatusOutputEmpty, 0);
}

// A caller who stays connected but never reads fills the line: the wait for
// room ends at a request to end the door, with the line hung up, so that
// the door can end.
TEST_F(FossilLineBlockTest, ARequestToEndStopsTheWaitForRoomOnALineNobodyReads) {
  InstallTerminationHandlers();
  FossilLine& line = Line();
  std::thread requester([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(getpid(), SIGTERM);
  });
  line.TransmitBlock(std::string(16 << 20, 'x'));  // far more than the socket holds
  requester.join();
  EXPECT_EQ(line.Status() & kStatusCarrier, 0);
  ResetTermination();
}

// A caller who stays connected and sends nothing: the wait for a byte ends
// at a request to end the door.
TEST_F(FossilLineBlockTest, ARequestToEndStopsTheWaitForAByteFromASilentCaller) {
  InstallTerminationHandlers();
  FossilLine& line = Line();
  std::thread requester([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(getpid(), SIGTERM);
  });
  EXPECT_EQ(line.Receive(), 0);
  requester.join();
  ResetTermination();
}

TEST_F(FossilLineBlockTest, BytesToAQuietLineGoOutAtTheNextStatusRequest) {
  // The echo of a key: written before the door next waits, so the caller
  // does not wait for the sysop's screen to be drawn.
  FossilLine& line = Line();
  line.Status();
  line.Transmit('k');
  line.Status();
  char got = 0;
  EXPECT_EQ(recv(pair_[0], &got, 1, MSG_DONTWAIT), 1);
  EXPECT_EQ(got, 'k');
}

TEST_F(FossilLineBlockTest, TheDriversOwnBlockSendsAsEachByteWould) {
  // A driver that only knows single bytes: each goes after its own status
  // request, and none once the carrier is gone.
  class CountingDriver final : public test::NullLine {
   public:
    uint16_t Status(uint16_t) override { return ++requests <= 3 ? kStatusCarrier : 0; }
    void Transmit(uint16_t, uint8_t byte) override { sent.push_back(static_cast<char>(byte)); }
    int requests = 0;
    std::string sent;
  } driver;
  driver.TransmitBlock(0, "abcdef");
  EXPECT_EQ(driver.sent, "abc");
  EXPECT_EQ(driver.requests, 6);
}

}  // namespace
}  // namespace quelm::platform
