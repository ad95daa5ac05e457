/*
 * Plays the far end of a door's line over a socket, a pseudo-terminal or a telnet client, and
 * compares the screen it builds with the door's own. A static factory sets up the line; the test
 * starts the door on door_end() and then calls ReleaseDoorEnd(). Pump() stores arriving bytes raw
 * in received_ and feeds them to screen_, and WaitUntil() alternates it with the door's console.
 * Nothing is read between such calls, so screen() is as fresh as the last pump.
 */
#include "support/caller.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/cp437.h"

namespace quelm::test {

namespace {

using namespace std::chrono_literals;

constexpr const char* kTelnetProgram = "/usr/bin/telnet";
// How long a waiting loop listens to one side before it looks at the other.
constexpr auto kPumpTurn = 10ms;
// After the door has ended, what it sent last is still on its way.
constexpr auto kDrainAfterExit = 2000ms;
// The state of a listening socket in the kernel's table of TCP sockets.
constexpr const char* kListenState = "0A";



// The PC colour a terminal cell's palette index stands for; bold makes one
// of the eight normal colours bright, as BBS terminals show it.
int PcColour(int palette_index, bool bold) {
  // ANSI numbers red 1 and blue 4, the PC the other way round. Palette 1 gives 4, or 12 when bold;
  // palette 9 gives 8 + 4 = 12 too, so both ways of showing bright red compare equal.
  static constexpr int kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  // No attribute holds -1, so a colour without a palette index counts as a difference wherever it
  // is compared.
  if (palette_index < 0) return -1;
  if (palette_index < 8) return kPcOfAnsi[palette_index] + (bold ? 8 : 0);
  return 8 + kPcOfAnsi[palette_index - 8];
}

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

std::string LocalRowText(const ScreenDump& dump, int row) {
  std::string text;
  for (int column = 1; column <= 80; ++column) text += platform::Cp437Utf8(dump.At(column, row).character);
  return text;
}

}  // namespace

// Takes over both descriptors; the destructor closes those still open. A door_end or client of -1
// means there is none.
RemoteCaller::RemoteCaller(Kind kind, int descriptor, int door_end, pid_t client)
    : kind_(kind), descriptor_(descriptor), door_end_(door_end), client_(client) {}

std::unique_ptr<RemoteCaller> RemoteCaller::OnSocketPair() {
  int pair[2];
  // Close-on-exec on both ends: the door gets its end by an explicit
  // placement, and must never inherit the caller's end, or a hang-up would
  // not reach it.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return nullptr;
  return std::unique_ptr<RemoteCaller>(new RemoteCaller(Kind::kSocket, pair[0], pair[1], -1));
}

std::unique_ptr<RemoteCaller> RemoteCaller::OnTcpConnection() {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in address is still 0, so bind lets the kernel pick one, and getsockname writes it
  // back for the connect below.
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener >= 0) close(listener);
    return nullptr;
  }
  // Close-on-exec on both ends, as for a socket pair.
  const int caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The kernel completes the connection through the listener's backlog, so connect returns before
  // accept4 is called and one thread can make both ends.
  const bool connected = caller >= 0 && connect(caller, reinterpret_cast<sockaddr*>(&address), length) == 0;
  const int door = connected ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  close(listener);
  if (door < 0) {
    if (caller >= 0) close(caller);
    return nullptr;
  }
  return std::unique_ptr<RemoteCaller>(new RemoteCaller(Kind::kSocket, caller, door, -1));
}

std::unique_ptr<RemoteCaller> RemoteCaller::OnPseudoTerminal() {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return nullptr;
  // openpty takes no close-on-exec flag, so both ends get it here; a door that inherited the
  // master would keep its own terminal from hanging up.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  return std::unique_ptr<RemoteCaller>(new RemoteCaller(Kind::kPseudoTerminal, master, slave, -1));
}

std::unique_ptr<RemoteCaller> RemoteCaller::OnConnection(int descriptor) {
  if (descriptor < 0) return nullptr;
  // The descriptor now belongs to the caller, whose destructor closes it.
  fcntl(descriptor, F_SETFD, FD_CLOEXEC);
  return std::unique_ptr<RemoteCaller>(new RemoteCaller(Kind::kSocket, descriptor, -1, -1));
}

std::unique_ptr<RemoteCaller> RemoteCaller::RunningTelnet(const std::string& address, uint16_t port) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  // The child gets the terminal as its standard streams; the parent holds just the master, so this
  // caller has no door end.
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) return nullptr;
  if (child == 0) {
    const std::string port_text = std::to_string(port);
    // A clean environment: no .telnetrc of the person running the tests.
    char* const environment[] = {const_cast<char*>("TERM=ansi"), const_cast<char*>("HOME=/nonexistent"),
                                 const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
    // 8-bit paths both ways for the PC's characters; no escape character, so
    // no key the test types is taken by the client itself.
    execle(kTelnetProgram, "telnet", "-8", "-E", address.c_str(), port_text.c_str(), static_cast<char*>(nullptr),
           environment);
    // Reached when execle fails. _exit skips the exit handlers and buffered output copied from the
    // test program, and ClientExit() later reports the 127.
    _exit(127);
  }
  fcntl(master, F_SETFD, FD_CLOEXEC);
  return std::unique_ptr<RemoteCaller>(new RemoteCaller(Kind::kClient, master, -1, child));
}

RemoteCaller::~RemoteCaller() {
  // ClientExit() first collects a client that ended by itself, because a collected process id may
  // be reused and must not be signalled. After the kill, waitpid keeps the client from staying a
  // zombie.
  if (client_ > 0 && !ClientExit()) {
    kill(client_, SIGKILL);
    waitpid(client_, nullptr, 0);
  }
  ReleaseDoorEnd();
  if (descriptor_ >= 0) close(descriptor_);
}

void RemoteCaller::ReleaseDoorEnd() {
  if (door_end_ >= 0) close(door_end_);
  // The -1 makes a second call, such as the destructor's, do nothing.
  door_end_ = -1;
}

void RemoteCaller::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // A write may take only part of the bytes, so the loop sends the remainder. On failure the
    // rest is dropped without a report, and closed_ is left for Pump() to set.
    const ssize_t written = write(descriptor_, bytes.data(), bytes.size());
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

void RemoteCaller::HangUp() {
  switch (kind_) {
    case Kind::kSocket:
      // Shutdown ends the connection but keeps descriptor_ open, so a later Pump() can read the
      // end of file and set closed_.
      shutdown(descriptor_, SHUT_RDWR);
      break;
    case Kind::kPseudoTerminal:
      // A closed descriptor can report no end of file, so closed_ is set here, and the -1 keeps
      // the destructor from closing that number again.
      close(descriptor_);
      descriptor_ = -1;
      closed_ = true;
      break;
    case Kind::kClient:
      // The client's end shows up as the end of its terminal in Pump(), and as 128 + 9 = 137 in
      // ClientExit().
      kill(client_, SIGKILL);
      break;
  }
}

void RemoteCaller::Pump(std::chrono::milliseconds duration, bool until_output) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  while (!closed_) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Less than a whole millisecond counts as no time left, so a duration of 0 reads nothing.
    if (left.count() <= 0) return;
    pollfd watched{descriptor_, POLLIN, 0};
    if (poll(&watched, 1, static_cast<int>(left.count())) <= 0) return;
    char buffer[8192];
    const ssize_t got = read(descriptor_, buffer, sizeof buffer);
    if (got <= 0) {
      // End of file on a socket, EIO on a pty whose client has gone.
      closed_ = true;
      return;
    }
    received_.append(buffer, static_cast<size_t>(got));
    const std::string_view arrived(buffer, static_cast<size_t>(got));
    screen_.Feed(utf8_terminal_ ? std::string(arrived) : AsShownWithPcFont(arrived));
    if (until_output) return;
  }
  // With the line closed there is nothing to poll; this sleep of at most 10 ms keeps loops around
  // Pump() from spinning.
  std::this_thread::sleep_for(std::min(duration, kPumpTurn));
}

bool RemoteCaller::WaitUntil(DoorProcess& door, const std::function<bool()>& condition,
                             std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // Tested before pumping, so a condition that already holds costs no wait.
    if (condition()) return true;
    door.PumpConsole(kPumpTurn, true);
    Pump(kPumpTurn, true);
  }
  // The last pump may have brought what was awaited just as the time ran out.
  return condition();
}

std::optional<int> RemoteCaller::WaitForExit(DoorProcess& door, std::chrono::milliseconds timeout) {
  if (!WaitUntil(door, [&door] { return !door.running(); }, timeout)) return std::nullopt;
  // Reads in turns of 50 ms until the line closes or two seconds pass. A door end the test still
  // holds keeps the line open and costs the full two seconds.
  const auto deadline = std::chrono::steady_clock::now() + kDrainAfterExit;
  while (!closed_ && std::chrono::steady_clock::now() < deadline) Pump(kPumpTurn * 5);
  return door.WaitForExit(0ms);
}

std::optional<int> RemoteCaller::ClientExit() {
  if (client_ <= 0) return std::nullopt;
  // An ended process can be collected only once, so the result is kept for later calls. While the
  // client runs, WNOHANG makes waitpid return 0 and the result stays empty.
  if (!client_exit_) {
    int status = 0;
    if (waitpid(client_, &status, WNOHANG) == client_) {
      client_exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
  }
  return client_exit_;
}

std::string AsShownWithPcFont(std::string_view bytes) {
  std::string shown;
  shown.reserve(bytes.size());
  for (const char c : bytes) {
    // Where char is signed, 0xC4 would be negative and pass as ASCII; as 196 it becomes the line
    // glyph U+2500. Each byte is translated alone, so a read may end anywhere.
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x80) {
      shown.push_back(c);
    } else {
      shown += platform::Cp437Utf8(byte);
    }
  }
  return shown;
}

::testing::AssertionResult CallerShowsScreen(const TerminalScreen& terminal, const ScreenDump& dump, int rows) {
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const platform::Cell& cell = dump.At(column, row);
      const TerminalCell shown = terminal.CellAt(column, row);
      const char32_t glyph = platform::Cp437CodePoint(cell.character);
      // An attribute of 0x4F splits into foreground 15, background 4 and no blink. The top bit is
      // blink, which leaves the background the values 0 to 7.
      const int foreground = cell.attribute & 0x0F;
      const int background = (cell.attribute >> 4) & 0x07;
      const bool blink = (cell.attribute & 0x80) != 0;
      std::string difference;
      // Only the first difference in a cell is told. Foreground and blink cannot be seen on a
      // space, so they are compared for other glyphs alone, while the background counts
      // everywhere.
      if (shown.glyph != glyph) {
        difference = "glyph U+" + Hex4(shown.glyph) + " instead of U+" + Hex4(glyph);
      } else if (glyph != U' ' && PcColour(shown.foreground, shown.bold) != foreground) {
        difference = "foreground " + std::to_string(PcColour(shown.foreground, shown.bold)) + " instead of " +
                     std::to_string(foreground);
      } else if (PcColour(shown.background, false) != background) {
        difference = "background " + std::to_string(PcColour(shown.background, false)) + " instead of " +
                     std::to_string(background);
      } else if (glyph != U' ' && shown.blink != blink) {
        difference = blink ? "no blink" : "blink";
      }
      if (!difference.empty()) {
        return ::testing::AssertionFailure() << "column " << column << " row " << row << ": " << difference
                                             << "\n caller: " << terminal.RowText(row)
                                             << "\n local:  " << LocalRowText(dump, row);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

uint16_t FreeLoopbackPort() {
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the kernel for a free port. Closing the probe gives it up for the test to use; a
  // result of 0 means none was found.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  uint16_t port = 0;
  if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(probe);
  return port;
}

bool WaitForLoopbackListener(uint16_t port, std::chrono::milliseconds timeout) {
  const std::string loopback = "0100007F:" + Hex4(port);
  const std::string any = "00000000:" + Hex4(port);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    // Opened anew in each pass to get the current sockets; the do loop looks at least once, even
    // with a timeout of 0.
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the column titles
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      if ((local == loopback || local == any) && state == kListenState) return true;
    }
    std::this_thread::sleep_for(kPumpTurn * 2);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

}  // namespace quelm::test
