#include "door/terminal/fossil.h"

#include "door/session/door_log.h"
#include "door/session/door_state.h"
#include "door/session/exit_info.h"
#include "door/session/ra_config.h"
#include "door/terminal/output_device.h"
#include "platform/clock.h"
#include "platform/fossil_driver.h"
#include "platform/runtime.h"

namespace quelm {

namespace {

// A break long enough for any modem to see, and the pause after it, as
// MODEM.RA's send-break setting expects.
constexpr int kBreakMilliseconds = 250;
// WaitOutputDrained asks again this often: short against a screenful at
// modem speed, long enough that the wait costs no CPU.
constexpr int kDrainCheckMilliseconds = 5;

struct FossilState {
  uint16_t port = kNoFossilPort;
};
FossilState fossil;

platform::FossilDriver& Driver() { return platform::TheFossilDriver(); }
bool HavePort() { return fossil.port != kNoFossilPort; }

}  // namespace

void SetFossilPort(uint16_t port) { fossil.port = port; }
uint16_t FossilPort() { return fossil.port; }

namespace {

[[noreturn]] void NoLineForTheCaller() {
  ShowFatalMessage("Unable to initialize fossil driver!!");
  Write("\a\a\a");
  platform::Halt(0);
}

}  // namespace

void OpenCallerLine() {
  if (Door().LocalSession || ExitInfo().CallerName().empty()) return;
  // COM0 (or no DORINFO1.DEF) names no port for a remote caller: ComPort - 1
  // would wrap round to a port that is not the caller's, and no port at all
  // would only show later as a lost carrier. No driver answers for it.
  if (Door().ComPort == 0) NoLineForTheCaller();
  SetFossilPort(static_cast<uint16_t>(Door().ComPort - 1));
  OpenFossil();
}

void OpenFossil() {
  if (!HavePort()) return;
  if (Driver().Initialise(fossil.port) == platform::kFossilSignature) return;
  NoLineForTheCaller();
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
  if ((status & platform::kStatusCarrier) == 0 || Door().LocalSession) return;
  if (HavePort()) Driver().Transmit(fossil.port, byte);
}

uint8_t ReceiveChar() { return HavePort() ? Driver().Receive(fossil.port) : 0; }
bool InputAvailable() { return (FossilStatus() & platform::kStatusInputReady) != 0; }
bool CarrierPresent() { return (FossilStatus() & platform::kStatusCarrier) != 0; }
void SetDefaultCallerLine(std::string value) { Driver().SetDefaultLine(0, std::move(value)); }
bool CallerLineSpeaksUtf8() { return HavePort() && Driver().CallerSpeaksUtf8(fossil.port); }

void WaitOutputDrained() {
  if (!HavePort()) return;
  for (;;) {
    // What the driver still buffers goes to the line first, so the wait is
    // for the line alone.
    Driver().Flush();
    const uint16_t status = FossilStatus();
    if ((status & platform::kStatusOutputEmpty) != 0 || (status & platform::kStatusCarrier) == 0) return;
    platform::SleepMilliseconds(kDrainCheckMilliseconds);
  }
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
