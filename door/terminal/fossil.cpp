#include "door/terminal/fossil.h"

#include <algorithm>
#include <string_view>

#include "door/core/door_log.h"
#include "door/core/door_state.h"
#include "door/core/exit_info.h"
#include "door/core/ra_config.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/fossil_config.h"
#include "platform/fossil_driver.h"
#include "platform/local_screen.h"
#include "platform/runtime.h"
#include "platform/termination.h"

namespace quelm {

namespace {

// A break long enough for any modem to see, and the pause after it, as
// MODEM.RA's send-break setting expects.
constexpr int kBreakMilliseconds = 250;
// WaitOutputDrained asks again this often: short against a screenful at
// modem speed, long enough that the wait costs no CPU.
constexpr int kDrainCheckMilliseconds = 5;
// Output that has not left after the time its bytes take at the caller's
// speed plus this margin will not leave: the caller has stopped reading.
// However much is unsent, the wait ends after a minute.
constexpr int64_t kDrainMarginNanoseconds = 10'000'000'000;
constexpr int64_t kLongestDrainNanoseconds = 60'000'000'000;
// A start bit, eight data bits and a stop bit; and the slowest speed a
// drop file's baud rate is taken for.
constexpr int64_t kBitsPerByte = 10;
constexpr int64_t kSlowestBaudRate = 300;

constexpr std::string_view kCarrierLostLogLine = "Carrier lost.";
constexpr std::string_view kTerminatedLogLine = "Terminated by signal.";
// The line's status may answer from a look a few milliseconds old; after a
// hang-up signal it is asked again once that look is surely stale.
constexpr int kHangUpRecheckMilliseconds = 10;

struct FossilState {
  uint16_t port = kNoFossilPort;
  // The line a drop file named for COM1 (SetDefaultCallerLine).
  std::string default_line;
};
FossilState fossil;

platform::FossilDriver& Driver() { return platform::TheFossilDriver(); }
bool HavePort() { return fossil.port != kNoFossilPort; }

}  // namespace

namespace {

// A hang-up signal with the caller's line gone is the caller hanging up on
// the terminal that is the line (the kernel hangs the terminal up before it
// signals): a lost carrier, however the two reached the door. A hang-up of
// any other terminal leaves the line up.
bool CallerHungUp() {
  if (!platform::TerminationIsHangUp() || DoorSettings().LocalSession) return false;
  if (!CarrierPresent()) return true;
  platform::SleepMilliseconds(kHangUpRecheckMilliseconds);
  return !CarrierPresent();
}

}  // namespace

void EndIfTerminationRequested() {
  if (!platform::TerminationRequested()) return;
  if (DoorSettings().DoorActive) WriteLogLine(CallerHungUp() ? kCarrierLostLogLine : kTerminatedLogLine);
  platform::Halt(0);
}

void SetFossilPort(uint16_t port) { fossil.port = port; }
uint16_t FossilPort() { return fossil.port; }
void ResetFossil() { fossil = FossilState{}; }

namespace {

[[noreturn]] void NoLineForTheCaller(std::string_view detail) {
  ShowFatalMessage("Unable to initialize fossil driver!!", detail);
  // The beeps the device would give: the line is opened before the text
  // devices are bound, so its writes go to the local screen alone.
  platform::Screen().Write(std::string_view("\a\a\a"));
  platform::Halt(0);
}

// The drop file that gave the COM port.
std::string_view PortSource() { return DoorSettings().PortFile; }

// Why the port has no line: its variable unset, or what the driver found
// wrong with the line it names.
std::string NoLineDetail() {
  if (!CallerLineSetting()) {
    return platform::LineVariableName(fossil.port) + " is not set (" + std::string(PortSource()) + " names COM" +
           std::to_string(fossil.port + 1) + ")";
  }
  return Driver().OpenFailure(fossil.port).reason;
}

}  // namespace

void OpenCallerLine() {
  if (DoorSettings().LocalSession || CallerRecord().CallerName().empty()) return;
  // COM0 (or no DORINFO1.DEF) names no port for a remote caller: ComPort - 1
  // would wrap round to a port that is not the caller's, and no port at all
  // would only show later as a lost carrier. No driver answers for it.
  if (DoorSettings().ComPort == 0) {
    NoLineForTheCaller("no COM port for a remote caller (" + std::string(PortSource()) + " is missing or names COM0)");
  }
  SetFossilPort(static_cast<uint16_t>(DoorSettings().ComPort - 1));
  OpenFossil();
}

void OpenFossil() {
  if (!HavePort()) return;
  if (Driver().Initialise(fossil.port) == platform::kFossilSignature) return;
  // A line that waits for its caller (listen:, connect:) stops waiting at a
  // request to end, and at the sysop's Ctrl-C or Esc; either ends the door
  // with the record written back. No caller was there to hang up, so a
  // hang-up signal too is the sysop's terminal ending the door.
  if (platform::TerminationRequested()) {
    WriteLogLine(kTerminatedLogLine);
    platform::Halt(0);
  }
  const platform::LineOpenFailure failure = Driver().OpenFailure(fossil.port);
  if (failure.ended_at_console) {
    WriteLogLine(failure.reason);
    platform::Halt(0);
  }
  NoLineForTheCaller(NoLineDetail());
}

void CloseFossil() {
  if (HavePort()) Driver().Deinitialise(fossil.port);
}

std::vector<int> CallerLineDescriptors() {
  return HavePort() ? Driver().CallerDescriptors(fossil.port) : std::vector<int>{};
}

uint16_t FossilStatus() { return HavePort() ? Driver().Status(fossil.port) : 0; }

// The status is asked before every byte, so a lost carrier stops the output
// at the next byte; the driver answers it without a system call per byte.
void SendChar(uint8_t byte) {
  const uint16_t status = FossilStatus();
  if ((status & platform::kStatusCarrier) == 0 || DoorSettings().LocalSession) return;
  if (HavePort()) Driver().Transmit(fossil.port, byte);
}

uint8_t ReceiveChar() { return HavePort() ? Driver().Receive(fossil.port) : 0; }
bool InputAvailable() { return (FossilStatus() & platform::kStatusInputReady) != 0; }
bool CarrierPresent() { return (FossilStatus() & platform::kStatusCarrier) != 0; }
void SetDefaultCallerLine(std::string value) {
  fossil.default_line = value;
  Driver().SetDefaultLine(0, std::move(value));
}

std::optional<std::string> CallerLineSetting() {
  const uint8_t port = DoorSettings().ComPort;
  if (port == 0) return std::nullopt;
  if (std::optional<std::string> set = platform::GetEnvironment(platform::LineVariableName(port - 1))) return set;
  if (port == 1 && !fossil.default_line.empty()) return fossil.default_line;
  return std::nullopt;
}
bool CallerLineSpeaksUtf8() { return HavePort() && Driver().CallerSpeaksUtf8(fossil.port); }

namespace {

enum class DrainEnd { kDrained, kTimedOut, kEndRequested };

int64_t DrainLimitNanoseconds() {
  const int64_t baud_rate = std::max<int64_t>(CallerRecord().BaudRate(), kSlowestBaudRate);
  // More than a minute's worth counts as a minute's, which also keeps the
  // product below from overflowing.
  const int64_t minute_of_bytes = baud_rate * (kLongestDrainNanoseconds / 1'000'000'000) / kBitsPerByte;
  const int64_t unsent = std::min(static_cast<int64_t>(Driver().UnsentBytes(fossil.port)), minute_of_bytes);
  return std::min(kLongestDrainNanoseconds, kDrainMarginNanoseconds + unsent * kBitsPerByte * 1'000'000'000 / baud_rate);
}

// Waits until the output has left or the carrier has gone, no longer than
// the unsent bytes should take, and not past a request to end the door that
// comes meanwhile (one that was there before is the reason for the end in
// progress, whose last output is worth its time).
DrainEnd DrainOutput() {
  platform::Clock& clock = platform::TheClock();
  const bool end_requested = platform::TerminationRequested();
  const int64_t give_up = clock.MonotonicNanoseconds() + DrainLimitNanoseconds();
  for (;;) {
    // What the driver still buffers goes to the line first, so the wait is
    // for the line alone.
    Driver().Flush();
    const uint16_t status = FossilStatus();
    if ((status & platform::kStatusOutputEmpty) != 0 || (status & platform::kStatusCarrier) == 0) {
      return DrainEnd::kDrained;
    }
    if (!end_requested && platform::TerminationRequested()) return DrainEnd::kEndRequested;
    if (clock.MonotonicNanoseconds() >= give_up) return DrainEnd::kTimedOut;
    platform::SleepMilliseconds(kDrainCheckMilliseconds);
  }
}

}  // namespace

void WaitOutputDrained() {
  if (!HavePort()) return;
  const DrainEnd end = DrainOutput();
  if (end == DrainEnd::kDrained) return;
  // A caller who stays connected but has stopped reading would hold the
  // door, and so the node, for ever: the line is dropped and the door ends
  // as for a lost carrier (or, asked to end, as for that request).
  DropDtr();
  if (end == DrainEnd::kTimedOut) WriteLogLine(kCarrierLostLogLine);
  // The exit procedure goes on to write the caller's record back.
  if (platform::ProgramEnding()) return;
  if (end == DrainEnd::kEndRequested) EndIfTerminationRequested();
  platform::Halt(0);
}

void PurgeOutput() {
  if (!HavePort()) return;
  Driver().PurgeOutput(fossil.port);
  if (!ModemImage().SendBreak()) return;
  // Plain delays: no key is read while the break is on the line.
  Driver().SetBreak(fossil.port, true);
  platform::SleepMilliseconds(kBreakMilliseconds);
  Driver().SetBreak(fossil.port, false);
  platform::SleepMilliseconds(kBreakMilliseconds);
}

void DropDtr() {
  if (HavePort()) Driver().SetDtr(fossil.port, false);
}

}  // namespace quelm
