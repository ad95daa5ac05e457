// A remote caller in a test: the far end of the door's line, with the
// terminal a person would watch. What arrives is code page 437 with ANSI,
// AVATAR or no codes; an independent emulator (libvterm) shows it the way a
// BBS terminal with the PC's font does (or, for a caller whose terminal
// speaks UTF-8, as UTF-8 exactly as it arrives), so a test can hold the
// caller's screen against the door's local screen.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/program_run.h"
#include "support/terminal_screen.h"

namespace quelm::test {

class RemoteCaller {
 public:
  // A caller on one end of a connected pair of sockets; the other end,
  // door_end(), is for the door (as descriptor 3 or as 0, 1 and 2).
  static std::unique_ptr<RemoteCaller> OnSocketPair();
  // A caller on a TCP connection on the loopback address, as a telnet BBS
  // hands one over: door_end() is the BBS's end of it.
  static std::unique_ptr<RemoteCaller> OnTcpConnection();
  // A caller on a pseudo-terminal of 80 x 25, as BBSes on Linux run doors:
  // door_end() is the terminal's device side, the caller holds the other.
  static std::unique_ptr<RemoteCaller> OnPseudoTerminal();
  // A caller on a connection the test already holds (a socket the door
  // connected to); the door has no end to be handed.
  static std::unique_ptr<RemoteCaller> OnConnection(int descriptor);
  // A person running the telnet client, in a pseudo-terminal of 80 x 25,
  // connecting to the address and port. Nothing when it cannot be started.
  static std::unique_ptr<RemoteCaller> RunningTelnet(const std::string& address, uint16_t port);

  ~RemoteCaller();
  RemoteCaller(const RemoteCaller&) = delete;
  RemoteCaller& operator=(const RemoteCaller&) = delete;

  // From now on what arrives is shown as UTF-8, as a desktop terminal
  // shows it, instead of with the PC's font.
  void UseUtf8Terminal() { utf8_terminal_ = true; }

  // The descriptor the door gets, or -1.
  int door_end() const { return door_end_; }
  // Once the door runs, the test lets go of the door's end, so that the line
  // closes when the door closes it.
  void ReleaseDoorEnd();

  // Keys as the caller's terminal sends them.
  void Send(std::string_view bytes);
  // The caller hangs up: the connection closes from this end (a terminal's
  // far side closes, which the kernel reports to the door as a hang-up).
  void HangUp();

  // Reads what arrived for a while, or only until the first bytes arrive.
  void Pump(std::chrono::milliseconds duration, bool until_output = false);
  // Pumps the caller's line and the door's console until the condition
  // holds; false on time-out.
  bool WaitUntil(DoorProcess& door, const std::function<bool()>& condition, std::chrono::milliseconds timeout);
  // Waits for the door to end, reading both sides meanwhile and what the
  // caller still had coming afterwards.
  std::optional<int> WaitForExit(DoorProcess& door, std::chrono::milliseconds timeout);
  // The telnet client's exit status once it has ended, for RunningTelnet.
  std::optional<int> ClientExit();

  // Every byte the caller received, as sent.
  const std::string& received() const { return received_; }
  // True once the other end closed the connection.
  bool line_closed() const { return closed_; }
  const TerminalScreen& screen() const { return screen_; }

 private:
  enum class Kind { kSocket, kPseudoTerminal, kClient };
  RemoteCaller(Kind kind, int descriptor, int door_end, pid_t client);

  Kind kind_;
  int descriptor_ = -1;  // the caller's end: a socket, or a pty's far side
  int door_end_ = -1;
  pid_t client_ = -1;
  std::optional<int> client_exit_;
  bool closed_ = false;
  bool utf8_terminal_ = false;
  std::string received_;
  TerminalScreen screen_;
};

// The caller's terminal shows the local screen's glyphs (code page 437) and
// colours in rows 1 to rows: foreground where a character stands, background
// everywhere, blink, and high intensity as a bright colour or as bold.
::testing::AssertionResult CallerShowsScreen(const TerminalScreen& terminal, const ScreenDump& dump, int rows);
// What a terminal with the PC's font is given for the bytes a caller
// receives: the bytes above 127 are glyphs of code page 437 (as UTF-8), the
// ASCII bytes (controls and escape codes included) are the terminal's own.
std::string AsShownWithPcFont(std::string_view bytes);

// A TCP port on the loopback address that nothing uses at the moment.
uint16_t FreeLoopbackPort();
// Waits until a socket listens on the loopback address and port (as the
// system's table of sockets shows it, so that no connection is used up).
bool WaitForLoopbackListener(uint16_t port, std::chrono::milliseconds timeout);

}  // namespace quelm::test
