#include "door/terminal/fossil.h"

#include "door/session/door_state.h"
#include "platform/fossil_driver.h"

namespace quelm {

namespace {
uint16_t fossil_port = kNoFossilPort;
platform::FossilDriver& Driver() { return platform::TheFossilDriver(); }
}  // namespace

void SetFossilPort(uint16_t port) { fossil_port = port; }
uint16_t FossilPort() { return fossil_port; }

void OpenCallerLine() {}
void OpenFossil() {}

void CloseFossil() {
  if (fossil_port != kNoFossilPort) Driver().Deinitialise(fossil_port);
}

uint16_t FossilStatus() { return fossil_port == kNoFossilPort ? 0 : Driver().Status(fossil_port); }

void SendChar(uint8_t byte) {
  if ((FossilStatus() & platform::kStatusCarrier) == 0 || Door().LocalSession) return;
  Driver().Transmit(fossil_port, byte);
}

uint8_t ReceiveChar() { return fossil_port == kNoFossilPort ? 0 : Driver().Receive(fossil_port); }
bool InputAvailable() { return (FossilStatus() & platform::kStatusInputReady) != 0; }
bool CarrierPresent() { return (FossilStatus() & platform::kStatusCarrier) != 0; }
void WaitOutputDrained() {}
void PurgeOutput() {}
void DropDtr() {
  if (fossil_port != kNoFossilPort) Driver().SetDtr(fossil_port, false);
}

}  // namespace quelm
