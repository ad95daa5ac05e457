/*
 * Drives the environment-configured FOSSIL driver over real pseudo-terminals, socket pairs, pipes
 * and loopback TCP connections, with the test holding the caller's end. The fixture sets the
 * line's variable, initialises the port and hands back the peer's descriptor; bytes then pass
 * between the driver's calls on one side and plain reads and writes on the other. The variable is
 * read at Initialise, so it has to be set first. Tests about waiting install a clock, driver or
 * console for the whole process and remove it before that object ends.
 */
#include "platform/fossil_driver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/event_wait.h"
#include "platform/fossil_config.h"
#include "platform/fossil_listen.h"
#include "platform/termination.h"
#include "support/caller.h"
#include "support/fakes.h"
#include "support/loopback.h"

namespace quelm::platform {
namespace {

using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

constexpr uint16_t kPort = 0;  // COM1
// Generous: these bound a wait for something that happens at once, so that
// a broken driver fails instead of hanging.
constexpr auto kPatience = std::chrono::seconds(5);

// Gives back fewer bytes than asked for if the line ends, a read fails or the patience runs out,
// so callers compare the whole text. Never takes more than count, which leaves later bytes for the
// next call.
std::string ReadFromPeer(int fd, size_t count) {
  std::string got;
  const auto deadline = Clock::now() + kPatience;
  while (got.size() < count && Clock::now() < deadline) {
    pollfd readable{fd, POLLIN, 0};
    // Waits in steps of 10 ms so that the deadline is looked at again; an interrupted poll is
    // simply repeated.
    if (poll(&readable, 1, 10) <= 0) continue;
    char chunk[4096];
    const ssize_t n = read(fd, chunk, std::min(sizeof chunk, count - got.size()));
    // Zero is the end of a socket. A pseudo-terminal whose other side has closed gives an error
    // here, which ends the loop the same way.
    if (n <= 0) break;
    got.append(chunk, static_cast<size_t>(n));
  }
  return got;
}

// A failed assertion leaves only this helper; the calling test goes on and fails at its own
// checks.
void WriteToPeer(int fd, const std::string& text) {
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// A loopback port nobody listens on (bound once, then let go).
uint16_t FreePort(int family) {
  // Binding to port 0 lets the kernel choose. The socket never listens, so a connection to that
  // port is refused until something opens it.
  const int probe = socket(family, SOCK_STREAM, 0);
  // Large enough for an address of either family, which is then filled in through a cast.
  sockaddr_storage address{};
  socklen_t length = 0;
  if (family == AF_INET) {
    auto& v4 = reinterpret_cast<sockaddr_in&>(address);
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof v4;
  } else {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_loopback;
    length = sizeof v6;
  }
  bind(probe, reinterpret_cast<sockaddr*>(&address), length);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  return ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in&>(address).sin_port
                                 : reinterpret_cast<sockaddr_in6&>(address).sin6_port);
}

// Connects to a listener that may not be there yet.
int ConnectWhenListening(int family, uint16_t port) {
  const auto deadline = Clock::now() + kPatience;
  while (Clock::now() < deadline) {
    // A new socket for each try: after a failed connect the old one's state is not specified.
    const int fd = socket(family, SOCK_STREAM, 0);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET) {
      auto& v4 = reinterpret_cast<sockaddr_in&>(address);
      v4.sin_family = AF_INET;
      v4.sin_port = htons(port);
      v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof v4;
    } else {
      auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
      v6.sin6_family = AF_INET6;
      v6.sin6_port = htons(port);
      v6.sin6_addr = in6addr_loopback;
      length = sizeof v6;
    }
    // The connected descriptor now belongs to the caller of this function; those of failed tries
    // are closed here.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) return fd;
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The patience ran out. Tests check the descriptor before they use it.
  return -1;
}

// The order is that of the names in KindName, which uses the value as an index.
enum class PeerKind { kPseudoTerminal, kDescriptor, kStdio, kListen, kListenIpv6 };

class FossilDriverTest : public ::testing::Test {
 protected:
  // The driver goes first, while its descriptors are still open, so it can finish with the line.
  // The variable is removed for the next test, and standard input and output come back last.
  void TearDown() override {
    driver.reset();
    unsetenv(LineVariableName(kPort).c_str());
    for (int fd : to_close) close(fd);
    // Still -1 unless the stdio line was used, and then there is nothing to put back.
    if (saved_stdin >= 0) {
      dup2(saved_stdin, 0);
      dup2(saved_stdout, 1);
      close(saved_stdin);
      close(saved_stdout);
    }
  }

  void Configure(const std::string& value) { setenv(LineVariableName(kPort).c_str(), value.c_str(), 1); }
  uint16_t Status() { return driver->Status(kPort); }

  // Opens the caller's line of the given kind and returns the caller's end.
  int Connect(PeerKind kind, const std::string& suffix = "") {
    // The caller's end is filled in by each case and registered for closing at the bottom. It
    // stays -1 if no connection came about.
    int pair[2] = {-1, -1};
    switch (kind) {
      case PeerKind::kPseudoTerminal: {
        char name[256];
        // The name is needed because the driver opens this line by its path, as it would a serial
        // device.
        openpty(&pair[0], &pair[1], name, nullptr, nullptr);
        Configure(name + suffix);
        EXPECT_EQ(driver->Initialise(kPort), kFossilSignature);
        // Closed only after the driver has opened the terminal, so that one side is held open
        // throughout. From here on the driver alone holds it, and its closing is seen by the peer.
        close(pair[1]);
        break;
      }
      case PeerKind::kDescriptor:
        socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
        // A descriptor handed over by number remains the test's to close.
        to_close.push_back(pair[1]);
        Configure("fd:" + std::to_string(pair[1]) + suffix);
        EXPECT_EQ(driver->Initialise(kPort), kFossilSignature);
        break;
      case PeerKind::kStdio:
        socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
        // Both are duplicated before they are overwritten. Until TearDown puts them back,
        // descriptors 0 and 1 are the line itself.
        saved_stdin = dup(0);
        saved_stdout = dup(1);
        dup2(pair[1], 0);
        dup2(pair[1], 1);
        // Descriptors 0 and 1 now refer to this end; a third copy left open would keep the line up
        // after both were closed.
        close(pair[1]);
        Configure("stdio" + suffix);
        EXPECT_EQ(driver->Initialise(kPort), kFossilSignature);
        break;
      case PeerKind::kListen:
      case PeerKind::kListenIpv6: {
        const int family = kind == PeerKind::kListen ? AF_INET : AF_INET6;
        const uint16_t port = FreePort(family);
        // An IPv6 address needs brackets, since its own colons could not be told from the one
        // before the port.
        Configure((family == AF_INET ? "listen:127.0.0.1:"s : "listen:[::1]:"s) + std::to_string(port) + suffix);
        // Initialise does not return until a caller is there, so the connection has to come from a
        // second thread, which keeps trying until the listener is up.
        std::thread caller([&] { pair[0] = ConnectWhenListening(family, port); });
        EXPECT_EQ(driver->Initialise(kPort), kFossilSignature);
        // The thread writes the peer's descriptor, so it may be read only after the join.
        caller.join();
        break;
      }
    }
    to_close.push_back(pair[0]);
    return pair[0];
  }

  // Asks for the status before each byte, as the door does when it sends, and flushes at the end
  // so that the peer can read without waiting for a buffer to fill.
  void Send(const std::string& text) {
    for (char c : text) {
      Status();
      driver->Transmit(kPort, static_cast<uint8_t>(c));
    }
    driver->Flush();
  }

  std::string ReceiveText(size_t count) {
    std::string got;
    const auto deadline = Clock::now() + kPatience;
    while (got.size() < count && Clock::now() < deadline) {
      // Receive is called only when the status reports a byte, so it never has to wait for one.
      if ((Status() & kStatusInputReady) != 0) {
        got.push_back(static_cast<char>(driver->Receive(kPort)));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    return got;
  }

  // A hang-up reaches the driver some time after the peer closes, so the status is asked
  // repeatedly, for at most the patience.
  bool CarrierLost() {
    const auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
      if ((Status() & kStatusCarrier) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  void ClosePeer(int fd) {
    close(fd);
    // Taken off the list as well, or TearDown would close the number a second time, when it may
    // already belong to another descriptor.
    std::erase(to_close, fd);
  }

  // A new driver for each test. Tests that need several lines in turn replace it.
  std::unique_ptr<FossilDriver> driver = MakeEnvironmentFossilDriver();
  std::vector<int> to_close;
  int saved_stdin = -1;
  int saved_stdout = -1;
};

TEST(LineConfigTest, ParsesEachKind) {
  struct Case {
    const char* value;
    bool valid;
    LineKind kind;
    std::string where;  // path, descriptor or address
    uint16_t port;
    bool telnet;
  };
  // Ports run from 1 to 65535, so 0 and 65536 are both refused. An empty address is allowed for
  // listen but not for connect, which needs a host to call. An IPv6 address without brackets, a
  // number with letters behind it and a repeated option each make the whole value invalid.
  const Case cases[] = {
      {"/dev/ttyS0", true, LineKind::kDevice, "/dev/ttyS0", 0, false},
      {"/dev/pts/3,telnet", true, LineKind::kDevice, "/dev/pts/3", 0, true},
      {"fd:5", true, LineKind::kDescriptor, "5", 0, false},
      {"fd:5,telnet", true, LineKind::kDescriptor, "5", 0, true},
      {"stdio", true, LineKind::kStdio, "", 0, false},
      {"listen:127.0.0.1:2323", true, LineKind::kListen, "127.0.0.1", 2323, false},
      {"listen:[::1]:23,telnet", true, LineKind::kListen, "::1", 23, true},
      {"listen::2323", true, LineKind::kListen, "", 2323, false},
      {"listen:localhost:65535", true, LineKind::kListen, "localhost", 65535, false},
      {"", false, {}, "", 0, false},
      {"COM1", false, {}, "", 0, false},
      {"fd:", false, {}, "", 0, false},
      {"fd:-1", false, {}, "", 0, false},
      {"fd:3x", false, {}, "", 0, false},
      {"listen:127.0.0.1", false, {}, "", 0, false},
      {"listen:127.0.0.1:0", false, {}, "", 0, false},
      {"listen:127.0.0.1:65536", false, {}, "", 0, false},
      {"listen:::1:23", false, {}, "", 0, false},
      {"listen:[::1]23", false, {}, "", 0, false},
      {"stdio,telnet,telnet", false, {}, "", 0, false},
      {"connect:127.0.0.1:4000", true, LineKind::kConnect, "127.0.0.1", 4000, false},
      {"connect:[::1]:23,telnet", true, LineKind::kConnect, "::1", 23, true},
      {"connect::4000", false, {}, "", 0, false},
      {"connect:127.0.0.1", false, {}, "", 0, false},
  };
  for (const Case& c : cases) {
    const std::optional<LineConfig> config = ParseLineConfig(c.value);
    ASSERT_EQ(config.has_value(), c.valid) << c.value;
    // The assertion above has shown that the absence was expected; there are no fields to compare.
    if (!config) continue;
    EXPECT_EQ(config->kind, c.kind) << c.value;
    // Which field says where the line is depends on its kind. For stdio this falls through to the
    // address, which is empty.
    const std::string where = config->kind == LineKind::kDevice       ? config->path
                              : config->kind == LineKind::kDescriptor ? std::to_string(config->descriptor)
                                                                      : config->address;
    EXPECT_EQ(where, c.where) << c.value;
    EXPECT_EQ(config->port, c.port) << c.value;
    EXPECT_EQ(config->telnet, c.telnet) << c.value;
  }
  // Port numbers start at zero and variable names at one.
  EXPECT_EQ(LineVariableName(0), "FOSSIL_COM1");
  EXPECT_EQ(LineVariableName(3), "FOSSIL_COM4");
}

TEST(LineConfigTest, OptionsInEitherOrder) {
  struct Case {
    const char* value;
    bool valid;
    bool telnet;
    bool utf8;
  };
  // The order of the options does not matter but their spelling does: "UTF8" in capitals is as
  // unknown as "latin1", and one unknown option rejects the line.
  const Case cases[] = {
      {"stdio", true, false, false},
      {"stdio,utf8", true, false, true},
      {"fd:5,telnet,utf8", true, true, true},
      {"fd:5,utf8,telnet", true, true, true},
      {"/dev/ttyUSB0,utf8", true, false, true},
      {"stdio,utf8,utf8", false, false, false},
      {"stdio,UTF8", false, false, false},
      {"stdio,latin1", false, false, false},
  };
  for (const Case& c : cases) {
    const std::optional<LineConfig> config = ParseLineConfig(c.value);
    ASSERT_EQ(config.has_value(), c.valid) << c.value;
    if (!config) continue;
    EXPECT_EQ(config->telnet, c.telnet) << c.value;
    EXPECT_EQ(config->utf8, c.utf8) << c.value;
  }
}

// The console and the sysop's report ask which lines are configured through
// one scan of the environment, which reads each value as the driver does.
TEST(LineConfigTest, ConfiguredLinesAreEveryNumberedPortThatNamesALine) {
  const char* const variables[] = {"FOSSIL_COM3", "FOSSIL_COM12", "FOSSIL_COMX", "FOSSIL_COM", "FOSSIL_COM5"};
  // These variables are overwritten and then removed, so the test stops here if one of them
  // already has a value.
  for (const char* variable : variables) ASSERT_EQ(std::getenv(variable), nullptr) << variable;
  setenv("FOSSIL_COM3", "fd:7,utf8", 1);
  setenv("FOSSIL_COM12", "/dev/ttyS1", 1);
  // A suffix that is no number, and below a name with no suffix at all: neither is a port, though
  // both values would be valid lines.
  setenv("FOSSIL_COMX", "fd:8", 1);
  setenv("FOSSIL_COM", "fd:9", 1);
  // The port is numbered properly, but its value names no line.
  setenv("FOSSIL_COM5", "nowhere", 1);
  const std::vector<LineConfig> lines = ConfiguredLines();
  // Removed before the checks, so that a failing one cannot leave them behind.
  for (const char* variable : variables) unsetenv(variable);
  // Counts one particular line rather than the size of the list, since the environment may
  // configure other ports too.
  const auto names = [&lines](LineKind kind, std::string_view what) {
    return std::count_if(lines.begin(), lines.end(), [&](const LineConfig& line) {
      return line.kind == kind &&
             (kind == LineKind::kDevice ? line.path == what : std::to_string(line.descriptor) == what);
    });
  };
  EXPECT_EQ(names(LineKind::kDescriptor, "7"), 1);
  EXPECT_EQ(names(LineKind::kDevice, "/dev/ttyS1"), 1);
  EXPECT_EQ(names(LineKind::kDescriptor, "8"), 0);
  EXPECT_EQ(names(LineKind::kDescriptor, "9"), 0);
  const auto utf8 =
      std::find_if(lines.begin(), lines.end(), [](const LineConfig& line) { return line.descriptor == 7; });
  // Without this stop a missing line would be read through the end iterator below.
  ASSERT_NE(utf8, lines.end());
  EXPECT_TRUE(utf8->utf8);
}

TEST_F(FossilDriverTest, APortWithoutALineDoesNotAnswer) {
  EXPECT_NE(driver->Initialise(kPort), kFossilSignature);
  // The same driver is asked again with another setting: a failed attempt does not stick to the
  // port.
  Configure("fd:999");  // not open
  EXPECT_NE(driver->Initialise(kPort), kFossilSignature);
  Configure("/nonexistent/tty");
  EXPECT_NE(driver->Initialise(kPort), kFossilSignature);
  // A port without a line has no status bit set, so it shows neither carrier nor input.
  EXPECT_EQ(Status(), 0);
  EXPECT_EQ(driver->InputDescriptor(), -1);
}

class LineKindTest : public FossilDriverTest, public ::testing::WithParamInterface<PeerKind> {};

TEST_P(LineKindTest, CarriesBytesBothWaysUntilThePeerCloses) {
  const int peer = Connect(GetParam());
  ASSERT_GE(peer, 0);
  EXPECT_NE(Status() & kStatusCarrier, 0);
  EXPECT_GE(driver->InputDescriptor(), 0);

  // All 256 values, among them zero, Ctrl-C, the flow-control characters and 0xFF, which a
  // terminal in its usual mode or a telnet layer would swallow or change.
  const std::string all_bytes = [] {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
    return bytes;
  }();
  Send("hello\r\n" + all_bytes);
  // Seven characters of text and the 256 values behind it.
  EXPECT_EQ(ReadFromPeer(peer, 7 + 256), "hello\r\n" + all_bytes);

  // The s suffix keeps the zero byte at the end; a plain literal would be cut there. That makes
  // six bytes.
  WriteToPeer(peer, "\x1B[A\r\n\0"s);
  EXPECT_EQ(ReceiveText(6), "\x1B[A\r\n\0"s);
  // Nothing is left over, so no byte came twice or was added on the way.
  EXPECT_EQ(Status() & kStatusInputReady, 0);

  ClosePeer(peer);
  EXPECT_TRUE(CarrierLost());
  // With the line gone there is nothing for a wait to watch.
  EXPECT_EQ(driver->InputDescriptor(), -1);
  // Output after the hang-up goes nowhere and does not block.
  Send("lost");
  EXPECT_EQ(Status() & kStatusCarrier, 0);
}

TEST_P(LineKindTest, ClosingThePortKeepsTheCallerConnected) {
  const int peer = Connect(GetParam());
  ASSERT_GE(peer, 0);
  // Two rounds, so that a port opened again can also be closed and opened again.
  for (int round = 0; round < 2; ++round) {
    // Nothing flushes after these bytes, so it is Deinitialise that has to send them.
    for (char c : "before close"s) driver->Transmit(kPort, static_cast<uint8_t>(c));
    driver->Deinitialise(kPort);
    // What was buffered has gone out; the port is not in use now.
    EXPECT_EQ(ReadFromPeer(peer, 12), "before close");
    EXPECT_EQ(driver->InputDescriptor(), -1);
    EXPECT_EQ(Status(), 0);
    // A listen: port reuses its connection rather than waiting for another.
    ASSERT_EQ(driver->Initialise(kPort), kFossilSignature);
    // The peer has not connected anew: the carrier comes from the connection that was there before
    // the port was closed.
    EXPECT_NE(Status() & kStatusCarrier, 0);
    Send("again");
    EXPECT_EQ(ReadFromPeer(peer, 5), "again");
  }
}

TEST_P(LineKindTest, DroppingDtrHangsUp) {
  const int peer = Connect(GetParam());
  ASSERT_GE(peer, 0);
  driver->SetDtr(kPort, false);
  // Asked once, without a wait: the door's own hang-up counts from the moment of the call.
  EXPECT_EQ(Status() & kStatusCarrier, 0);
  EXPECT_EQ(driver->InputDescriptor(), -1);
  // The caller's end sees the end of the connection.
  char byte = 0;
  pollfd readable{peer, POLLIN, 0};
  ASSERT_EQ(poll(&readable, 1, 5000), 1);
  // A socket reports its end with 0 and a pseudo-terminal with an error, so both are accepted.
  EXPECT_LE(read(peer, &byte, 1), 0);
}

std::string KindName(const ::testing::TestParamInfo<PeerKind>& kind) {
  // Indexed by the enum's value, so a new kind needs its name at the same place in this list.
  constexpr const char* kNames[] = {"PseudoTerminal", "Descriptor", "Stdio", "Listen", "ListenIpv6"};
  return kNames[static_cast<int>(kind.param)];
}

INSTANTIATE_TEST_SUITE_P(EachKind, LineKindTest,
                         ::testing::Values(PeerKind::kPseudoTerminal, PeerKind::kDescriptor, PeerKind::kStdio,
                                           PeerKind::kListen, PeerKind::kListenIpv6),
                         KindName);

TEST_F(FossilDriverTest, ATerminalIsRawWhileInUseAndPutBackAfter) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // Both ends stay open in the test, which lets it look at the terminal's settings before, during
  // and after use.
  to_close.push_back(master);
  to_close.push_back(slave);
  termios before{};
  tcgetattr(slave, &before);
  // The terminal has to start in line mode, or the change to raw could not be seen.
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  const int flags_before = fcntl(slave, F_GETFL);

  Configure("fd:" + std::to_string(slave));
  ASSERT_EQ(driver->Initialise(kPort), kFossilSignature);
  termios during{};
  tcgetattr(slave, &during);
  // No waiting for Enter, no echo by the terminal, and no signal from a Ctrl-C the caller types:
  // it arrives as a byte.
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
  // With output processing on, a line feed would go out as carriage return and line feed.
  EXPECT_EQ(during.c_oflag & OPOST, 0u);
  EXPECT_EQ(during.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  // Raw mode leaves the speed alone.
  EXPECT_EQ(cfgetospeed(&during), cfgetospeed(&before));
  // Raw: LF goes out as it is, and a key arrives without Enter.
  Send("a\nb");
  EXPECT_EQ(ReadFromPeer(master, 3), "a\nb");
  WriteToPeer(master, "k");
  EXPECT_EQ(ReceiveText(1), "k");

  driver->Deinitialise(kPort);
  termios after{};
  tcgetattr(slave, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  // The status flags belong to the open terminal and not to one descriptor, so a change left
  // behind would be seen by other programs that share it.
  EXPECT_EQ(fcntl(slave, F_GETFL), flags_before);
}

TEST_F(FossilDriverTest, TelnetOnAListenedConnection) {
  const int client = Connect(PeerKind::kListen, ",telnet");
  ASSERT_GE(client, 0);
  // The door asks for character mode, its own echo and binary.
  EXPECT_EQ(ReadFromPeer(client, 12), "\xFF\xFB\x03\xFF\xFB\x01\xFF\xFB\x00\xFF\xFD\x00"s);

  // The client agrees, asks for a terminal type we refuse, and types.
  WriteToPeer(client, "\xFF\xFD\x03\xFF\xFD\x01\xFF\xFD\x00\xFF\xFB\x00\xFF\xFD\x18"
                      "a\r\0b\xFF\xFF\r\n"s);
  // Of the typed bytes, the zero after the lone carriage return is dropped and the doubled 0xFF
  // becomes one, while carriage return and line feed stay a pair. The commands themselves never
  // reach the door.
  EXPECT_EQ(ReceiveText(6), "a\rb\xFF\r\n");
  // The first reply is the refusal of the terminal type, so the client's agreement to the other
  // options was not answered.
  EXPECT_EQ(ReadFromPeer(client, 3), "\xFF\xFC\x18");

  Send("\xFF|");
  // In telnet 0xFF starts a command, so as data it is sent twice.
  EXPECT_EQ(ReadFromPeer(client, 3), "\xFF\xFF|");
}

TEST_F(FossilDriverTest, TelnetOnAHandedOverConnectionDoesNotNegotiateAgain) {
  const int client = Connect(PeerKind::kDescriptor, ",telnet");
  ASSERT_GE(client, 0);
  Send("\xFF");
  // The doubled byte is the first thing to arrive, which shows that no commands went ahead of it
  // while telnet's rules still apply.
  EXPECT_EQ(ReadFromPeer(client, 2), "\xFF\xFF");
  WriteToPeer(client, "\xFF\xFD\x01x"s);  // DO ECHO: already agreed with the BBS
  EXPECT_EQ(ReceiveText(1), "x");
  Send("y");
  // Had the client's command been answered, the reply would arrive before this letter.
  EXPECT_EQ(ReadFromPeer(client, 1), "y");
}

TEST_F(FossilDriverTest, AUtf8LineTranslatesTheHighBytesBothWays) {
  const int client = Connect(PeerKind::kDescriptor, ",telnet,utf8");
  ASSERT_GE(client, 0);
  EXPECT_TRUE(driver->CallerSpeaksUtf8(kPort));
  // Through the block path and byte by byte alike.
  driver->TransmitBlock(kPort, "\x1B[1m\xC9\xCD\xBB\xFF");
  Send("\x82!");
  // The escape sequence is ASCII and passes as 4 bytes; three line-drawing characters take 3 bytes
  // each, the no-break space 2, the accented letter 2 and the mark 1, which makes 18. The 0xFF is
  // translated first, so it is not doubled for telnet.
  EXPECT_EQ(ReadFromPeer(client, 18), "\x1B[1m\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\xC2\xA0\xC3\xA9!"s);

  // A character split across two reads, and a telnet command in between.
  WriteToPeer(client, "caf\xC3"s);
  // The last byte is only the first half of a character, so it is held back and three letters
  // arrive.
  EXPECT_EQ(ReceiveText(3), "caf");
  WriteToPeer(client, "\xFF\xF1\xA9\xE2\x98\xBA."s);  // NOP, the rest of é, a face glyph
  // The command between the two halves is removed and the held byte joins the next one to give
  // 0x82. The face glyph produces no byte, so the full stop follows directly.
  EXPECT_EQ(ReceiveText(2), "\x82.");
}

TEST_F(FossilDriverTest, ACp437LineSaysSo) {
  ASSERT_GE(Connect(PeerKind::kDescriptor), 0);
  EXPECT_FALSE(driver->CallerSpeaksUtf8(kPort));
}

TEST_F(FossilDriverTest, ConnectsToAPortTheBbsOpened) {
  const test::LoopbackListener loopback = test::ListenOnLoopback();
  ASSERT_GE(loopback.descriptor, 0);
  const int listener = loopback.descriptor;
  to_close.push_back(listener);
  Configure("connect:127.0.0.1:" + std::to_string(loopback.port));
  // Succeeds before the accept below, because the kernel completes the connection while it is
  // still in the listener's queue.
  ASSERT_EQ(driver->Initialise(kPort), kFossilSignature);
  const int bbs = accept(listener, nullptr, nullptr);
  ASSERT_GE(bbs, 0);
  to_close.push_back(bbs);
  Send("hi\xC9");
  // The high byte arrives unchanged: without the utf8 option nothing is translated.
  EXPECT_EQ(ReadFromPeer(bbs, 3), "hi\xC9");
  WriteToPeer(bbs, "k");
  EXPECT_EQ(ReceiveText(1), "k");
  ClosePeer(bbs);
  EXPECT_TRUE(CarrierLost());

  Configure("connect:127.0.0.1:" + std::to_string(FreePort(AF_INET)));
  // A second driver, so that the first one's ended connection plays no part in this failure.
  auto other = MakeEnvironmentFossilDriver();
  EXPECT_NE(other->Initialise(kPort), kFossilSignature);  // nobody listens there
}

TEST_F(FossilDriverTest, ADefaultLineServesOnlyWhereTheSysopSetNone) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  to_close.push_back(pair[0]);
  to_close.push_back(pair[1]);
  // No variable is set at this point, so the port takes the line given here.
  driver->SetDefaultLine(kPort, "fd:" + std::to_string(pair[1]));
  ASSERT_EQ(driver->Initialise(kPort), kFossilSignature);
  Send("x");
  EXPECT_EQ(ReadFromPeer(pair[0], 1), "x");

  auto other = MakeEnvironmentFossilDriver();
  Configure("fd:999");  // the sysop's setting wins, though it names nothing open
  // This default would work, so the failure below shows that it is not used as a fallback for a
  // setting that fails.
  other->SetDefaultLine(kPort, "fd:" + std::to_string(pair[1]));
  EXPECT_NE(other->Initialise(kPort), kFossilSignature);
}

TEST_F(FossilDriverTest, ManyBytesGoOutInFewWrites) {
  // A packet socket keeps each write as one packet, so the caller's end can
  // count the writes.
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
  to_close.push_back(pair[0]);
  to_close.push_back(pair[1]);
  Configure("fd:" + std::to_string(pair[1]));
  ASSERT_EQ(driver->Initialise(kPort), kFossilSignature);

  constexpr size_t kBytes = 10'000;
  Send(std::string(kBytes, 'x'));
  size_t received = 0;
  int packets = 0;
  // Larger than the whole text, since a read with too small a buffer would lose the rest of a
  // packet.
  char packet[65536];
  while (received < kBytes) {
    pollfd readable{pair[0], POLLIN, 0};
    ASSERT_EQ(poll(&readable, 1, 5000), 1);
    const ssize_t n = read(pair[0], packet, sizeof packet);
    ASSERT_GT(n, 0);
    received += static_cast<size_t>(n);
    ++packets;
  }
  EXPECT_EQ(received, kBytes);
  // 10,000 bytes in at most ten writes means a thousand or more per write on average, although
  // they were handed over one at a time.
  EXPECT_LE(packets, 10);
}

TEST_F(FossilDriverTest, AHangUpIsSeenInTheMiddleOfALongWrite) {
  const int peer = Connect(PeerKind::kDescriptor);
  Send("start");
  // Proves that the line works first, so that a loss seen later comes from the close.
  ASSERT_EQ(ReadFromPeer(peer, 5), "start");
  ClosePeer(peer);
  // Bytes keep coming, each after its status request, as SendChar does.
  bool lost = false;
  const auto deadline = Clock::now() + kPatience;
  while (!lost && Clock::now() < deadline) {
    // The status is the only place where the loss can show; the byte sent after it has no result
    // to look at.
    lost = (Status() & kStatusCarrier) == 0;
    driver->Transmit(kPort, 'x');
  }
  EXPECT_TRUE(lost);
}

TEST_F(FossilDriverTest, MoreThanTheBufferArrivesWholeAndInOrder) {
  const int peer = Connect(PeerKind::kDescriptor);
  std::string text;
  // Counts upward, so a lost, doubled or displaced stretch changes the text, which a run of equal
  // letters would not show.
  for (int i = 0; text.size() < 200'000; ++i) text += std::to_string(i) + ' ';
  std::string got;
  // Reads at the same time, because the text is meant to exceed what can be queued: without a
  // reader the sending side would have to wait.
  std::thread reader([&] { got = ReadFromPeer(peer, text.size()); });
  Send(text);
  // Sends what is still buffered, so the reader can reach its full count.
  driver->Deinitialise(kPort);
  reader.join();
  EXPECT_EQ(got, text);
}

TEST_F(FossilDriverTest, OutputEmptyMeansTheCallerHasIt) {
  const int peer = Connect(PeerKind::kDescriptor);
  Send("unread");
  // A socket pair keeps unread bytes queued on the sending side.
  EXPECT_EQ(Status() & kStatusOutputEmpty, 0);
  EXPECT_EQ(ReadFromPeer(peer, 6), "unread");
  EXPECT_NE(Status() & kStatusOutputEmpty, 0);
}

TEST_F(FossilDriverTest, PurgeDiscardsWhatWasNotSent) {
  const int peer = Connect(PeerKind::kDescriptor);
  // No flush here, so the bytes are still in the driver's buffer when it is purged.
  for (char c : "discarded"s) driver->Transmit(kPort, static_cast<uint8_t>(c));
  driver->PurgeOutput(kPort);
  driver->SetBreak(kPort, true);  // no break on a socket, and no harm
  driver->SetBreak(kPort, false);
  Send("kept");
  // The first four bytes read are the new ones; any remainder of the old text would stand in front
  // of them.
  EXPECT_EQ(ReadFromPeer(peer, 4), "kept");
}

TEST_F(FossilDriverTest, AClosedPeerRaisesNoSigpipe) {
  // With the default action, a write to a closed peer that raised the signal would end the whole
  // test program.
  signal(SIGPIPE, SIG_DFL);  // as a program would have it that did not ignore it
  for (bool socket : {true, false}) {
    int pair[2];
    ASSERT_EQ(socket ? socketpair(AF_UNIX, SOCK_STREAM, 0, pair) : pipe(pair), 0);
    // pipe: [0] reads, [1] writes; the door gets the writing end.
    to_close.push_back(pair[1]);
    Configure("fd:" + std::to_string(pair[1]));
    driver = MakeEnvironmentFossilDriver();
    ASSERT_EQ(driver->Initialise(kPort), kFossilSignature);
    for (char c : "into the void"s) driver->Transmit(kPort, static_cast<uint8_t>(c));
    // Closed while the text is still buffered, so that the write happens with nobody at the other
    // end.
    close(pair[0]);
    driver->Deinitialise(kPort);  // writes what is buffered
    ASSERT_EQ(driver->Initialise(kPort), kFossilSignature);
    // The descriptor can still be opened as a line, but the status finds the peer gone.
    EXPECT_EQ(Status() & kStatusCarrier, 0) << (socket ? "socket" : "pipe");
  }
}

// A clock that waits as the real one does, on the descriptors it is given
// (never longer than the test's patience), and remembers each wait that
// ended with nothing ready although it was to last beyond the next tick.
class WatchingClock final : public ::quelm::platform::Clock {
 public:
  int64_t MonotonicNanoseconds() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  DateTime Now() override { return {}; }
  void WaitUntil(int64_t deadline, std::span<const int> descriptors) override {
    std::vector<WatchedDescriptor> watched;
    // The plain list asks only for input, so each descriptor is watched for reading and not for
    // room to write.
    for (int fd : descriptors) watched.push_back({fd, true, false});
    WaitUntilReady(deadline, watched);
  }
  void WaitUntilReady(int64_t deadline, std::span<const WatchedDescriptor> descriptors) override {
    std::vector<pollfd> watched;
    for (const WatchedDescriptor& d : descriptors) {
      // A negative number stands for no descriptor. If all are skipped, the poll below is only a
      // sleep.
      if (d.descriptor < 0) continue;
      watched.push_back(pollfd{d.descriptor, static_cast<short>((d.input ? POLLIN : 0) | (d.output ? POLLOUT : 0)), 0});
    }
    // Taken before the poll; asked for afterwards, it would name a later tick.
    const int64_t next_tick = NextTickNanoseconds();
    const int64_t patience = std::chrono::duration_cast<std::chrono::nanoseconds>(kPatience).count();
    // A deadline already past gives 0 and one far off is cut to five seconds, so even a wait that
    // nothing wakes comes back.
    const int64_t timeout = std::clamp<int64_t>(deadline - MonotonicNanoseconds(), 0, patience);
    const int ready = poll(watched.data(), watched.size(), static_cast<int>(timeout / 1'000'000));
    // Running out is normal for a wait that ends by the next tick. Only a longer one counts,
    // because there the reset should have woken it.
    if (ready == 0 && deadline > next_tick) ++deaf_waits;
  }
  int deaf_waits = 0;
};

// A connection the BBS resets at once, or 2 ms into the door's first wait:
// either way that wait ends within a tick and the carrier is gone after it.
// (When the reset came before the wait and the wait's own flush found it,
// the wait slept on with nothing left to wake it, for as long as the next
// deadline, the session clock's minute.)
TEST_F(FossilDriverTest, AConnectionResetRightAfterItIsMadeIsSeenAtTheFirstWait) {
  for (const int reset_after_milliseconds : {0, 2}) {
    SCOPED_TRACE(reset_after_milliseconds);
    const test::LoopbackListener loopback = test::ListenOnLoopback();
    ASSERT_GE(loopback.descriptor, 0);
    const int listener = loopback.descriptor;
    Configure("connect:127.0.0.1:" + std::to_string(loopback.port));
    driver = MakeEnvironmentFossilDriver();
    // IdleWait takes no driver as argument, so the one under test is installed for the process.
    InstallFossilDriver(driver.get());
    WatchingClock clock;
    InstallClock(&clock);
    // Opened with the watching clock already in place. The count is checked at the end, so waits
    // during the opening are held to the same rule.
    ASSERT_EQ(driver->Initialise(kPort), kFossilSignature);
    const int bbs = accept(listener, nullptr, nullptr);
    close(listener);
    ASSERT_GE(bbs, 0);
    const auto reset = [bbs] {
      // Lingering switched on with a time of zero makes close send a reset in place of the orderly
      // end.
      const linger at_once{1, 0};
      setsockopt(bbs, SOL_SOCKET, SO_LINGER, &at_once, sizeof at_once);
      close(bbs);
    };
    // The door's first screen, sent while the connection stands.
    for (char c : "the first screen"s) {
      Status();
      driver->Transmit(kPort, static_cast<uint8_t>(c));
    }
    std::thread later;
    if (reset_after_milliseconds == 0) {
      // The reset has reached the door's socket before the door writes.
      reset();
      // Waits until the reset has arrived, so that the order of events is certain. Hang-up and
      // error are reported by poll without being asked for.
      pollfd gone{driver->InputDescriptor(), POLLIN, 0};
      ASSERT_EQ(poll(&gone, 1, 5000), 1);
      ASSERT_NE(gone.revents & (POLLHUP | POLLERR), 0);
    } else {
      // Here the reset falls into the wait, so it needs a thread of its own.
      later = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(reset_after_milliseconds));
        reset();
      });
    }
    IdleWait();
    // A thread object destroyed while still joinable would end the program.
    if (later.joinable()) later.join();
    EXPECT_EQ(clock.deaf_waits, 0) << "the wait did not wake when the connection was reset";
    EXPECT_EQ(Status() & kStatusCarrier, 0);
    // The clock is a local of this round and the driver is replaced in the next, so neither may
    // stay installed.
    InstallClock(nullptr);
    InstallFossilDriver(nullptr);
  }
}

// A port where a connection is never answered: a listener whose one place
// in its queue is taken, so that the kernel drops every further SYN.
struct SilentPort {
  SilentPort() {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(listener, reinterpret_cast<sockaddr*>(&address), length);
    // On Linux a backlog of 0 still leaves room for one finished connection, which the filler
    // takes.
    listen(listener, 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Completed by the kernel and never accepted, so it keeps its place in the queue for as long
    // as this object lives.
    connect(filler, reinterpret_cast<sockaddr*>(&address), length);
  }
  ~SilentPort() {
    close(filler);
    close(listener);
  }
  int listener = -1;
  int filler = -1;
  uint16_t port = 0;
};

// A clock whose time stands until a wait finds nothing ready: it then
// jumps to the wait's deadline, so that a bound of seconds passes at once.
class JumpingClock final : public ::quelm::platform::Clock {
 public:
  int64_t MonotonicNanoseconds() override { return now; }
  DateTime Now() override { return {}; }
  // Time only moves forward: a deadline already past leaves it where it is.
  void WaitUntil(int64_t deadline, std::span<const int>) override { now = std::max(now, deadline); }
  void WaitUntilReady(int64_t deadline, std::span<const WatchedDescriptor> descriptors) override {
    std::vector<pollfd> watched;
    for (const WatchedDescriptor& d : descriptors) {
      if (d.descriptor < 0) continue;
      watched.push_back(pollfd{d.descriptor, static_cast<short>((d.input ? POLLIN : 0) | (d.output ? POLLOUT : 0)), 0});
    }
    // Looks without waiting. A ready descriptor leaves the time as it stands; otherwise the whole
    // wait passes at once.
    if (poll(watched.data(), watched.size(), 0) <= 0) now = std::max(now, deadline);
  }
  // The start value; the test subtracts it to get the time that passed.
  int64_t now = 1'000'000'000;
};

TEST_F(FossilDriverTest, AConnectionNobodyAnswersIsGivenUpAfterFifteenSecondsInAll) {
  SilentPort silent;
  JumpingClock clock;
  InstallClock(&clock);
  Configure("connect:127.0.0.1:" + std::to_string(silent.port));
  EXPECT_NE(driver->Initialise(kPort), kFossilSignature);
  // The waits of the attempt add up to exactly the limit, however many there were, and no real
  // time goes by.
  EXPECT_EQ(clock.now - 1'000'000'000, kConnectLimitNanoseconds);
  const LineOpenFailure failure = driver->OpenFailure(kPort);
  // The limit ended the attempt, not a key at the console.
  EXPECT_FALSE(failure.ended_at_console);
  EXPECT_EQ(failure.reason, "connect:127.0.0.1:" + std::to_string(silent.port) + ": no answer within 15 seconds");
  InstallClock(nullptr);
}

TEST_F(FossilDriverTest, AFailedLineSaysWhy) {
  const uint16_t free_port = FreePort(AF_INET);
  Configure("connect:127.0.0.1:" + std::to_string(free_port));
  EXPECT_NE(driver->Initialise(kPort), kFossilSignature);
  EXPECT_EQ(driver->OpenFailure(kPort).reason,
            "connect:127.0.0.1:" + std::to_string(free_port) + ": Connection refused");
  // Used here only as a port that already has a listener.
  SilentPort taken;
  // The option is not part of the reason expected below, which names the kind, the address and the
  // port.
  Configure("listen:127.0.0.1:" + std::to_string(taken.port) + ",telnet");
  EXPECT_NE(driver->Initialise(kPort), kFossilSignature);
  EXPECT_EQ(driver->OpenFailure(kPort).reason,
            "listen:127.0.0.1:" + std::to_string(taken.port) + ": Address already in use");
}

TEST_F(FossilDriverTest, AHostNameIsLookedUp) {
  const test::LoopbackListener loopback = test::ListenOnLoopback();
  ASSERT_GE(loopback.descriptor, 0);
  const int listener = loopback.descriptor;
  to_close.push_back(listener);
  Configure("connect:localhost:" + std::to_string(loopback.port));
  EXPECT_EQ(driver->Initialise(kPort), kFossilSignature) << driver->OpenFailure(kPort).reason;
}

// Waiting for a caller (listen:) or for the BBS's port to answer
// (connect:), the door stops at a termination signal and at the sysop's
// Ctrl-C or Esc.
TEST_F(FossilDriverTest, TheWaitForTheCallerEndsOnATerminationSignalOrCtrlCOrEscAtTheConsole) {
  // Each way of ending is tried with both kinds of line, six rounds in all.
  enum class End { kSignal, kCtrlC, kEscape };
  for (const bool listening : {true, false}) {
    for (const End end : {End::kSignal, End::kCtrlC, End::kEscape}) {
      SCOPED_TRACE(std::string(listening ? "listen: " : "connect: ") + (end == End::kSignal  ? "SIGTERM"
                                                                        : end == End::kCtrlC ? "Ctrl-C"
                                                                                             : "Esc"));
      // Listening needs a free port instead, because this one is taken; connecting needs one that
      // never answers, or the wait would end by itself.
      SilentPort silent;
      const uint16_t port = listening ? test::FreeLoopbackPort() : silent.port;
      const std::string line = (listening ? "listen:127.0.0.1:" : "connect:127.0.0.1:") + std::to_string(port);
      Configure(line);
      driver = MakeEnvironmentFossilDriver();
      // Installed before the thread can send its signal, which would otherwise end the test
      // program.
      InstallTerminationHandlers();
      test::FakeConsole console;
      InstallConsole(&console);
      std::thread sysop;
      // The signal has to fall into the wait, so it comes from a thread. A key can be typed
      // beforehand, since the console keeps it until the driver looks.
      if (end == End::kSignal) {
        sysop = std::thread([&] {
          // Once the door waits, which for listen: shows as its listener.
          if (listening) test::WaitForLoopbackListener(port, std::chrono::seconds(5));
          // A connection attempt has no sign that can be watched from outside, so this short pause
          // stands in for one.
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          kill(getpid(), SIGTERM);
        });
      } else {
        console.Type(end == End::kCtrlC ? "\x03" : "\x1b");
      }
      EXPECT_NE(driver->Initialise(kPort), kFossilSignature);
      if (sysop.joinable()) sysop.join();
      const LineOpenFailure failure = driver->OpenFailure(kPort);
      // Only the signal leaves a request to end the door. A key ends the wait for this line and
      // nothing more.
      EXPECT_EQ(TerminationRequested(), end == End::kSignal);
      EXPECT_EQ(failure.ended_at_console, end != End::kSignal);
      // A signal gives no reason, as nothing is wrong with the line; a key at the console gives
      // the line and what was being waited for.
      EXPECT_EQ(failure.reason, end == End::kSignal
                                    ? ""
                                    : line + (listening ? ": the sysop ended the wait for a caller"
                                                        : ": the sysop ended the wait for the connection"));
      // The console is a local of this round, and a request left standing would end the next
      // round's wait at once.
      InstallConsole(nullptr);
      ResetTermination();
    }
  }
}

}  // namespace
}  // namespace quelm::platform
