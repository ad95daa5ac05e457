// The caller's line through the FOSSIL driver. Without a port (255) every
// operation does nothing and reports that nothing is there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quelm {

constexpr uint16_t kNoFossilPort = 255;

void SetFossilPort(uint16_t port);
uint16_t FossilPort();
// Back to the start state: no port, and no line a drop file named.
void ResetFossil();
// Door start-up: opens ComPort - 1 unless the session is local or there is no caller name.
void OpenCallerLine();
// Ends the program with "Unable to initialize fossil driver!!" when no driver answers.
void OpenFossil();
void CloseFossil();
// The descriptors of the caller's line while it is open, for a child
// program that keeps the caller (none without a port).
std::vector<int> CallerLineDescriptors();
uint16_t FossilStatus();
// Sends a byte when a carrier is present and the session is not local.
void SendChar(uint8_t byte);
uint8_t ReceiveChar();
bool InputAvailable();
bool CarrierPresent();
// The line of COM1 when the sysop set no FOSSIL_COM1: what a drop file
// names, in the same form ("fd:5,telnet").
void SetDefaultCallerLine(std::string value);
// What sets the line of ComPort: its FOSSIL_COM<n>, else for COM1 the line a
// drop file named; nothing when neither does.
std::optional<std::string> CallerLineSetting();
// The caller's line is open and translates for a UTF-8 terminal.
bool CallerLineSpeaksUtf8();
// Waits until what was sent has left the line or the carrier is gone. Past
// the time the unsent bytes take at the caller's baud rate plus a margin (a
// minute at most), or at a request to end the door, it drops the line and
// ends the door as a lost carrier does; in the exit procedure it drops the
// line and returns.
void WaitOutputDrained();
void PurgeOutput();
void DropDtr();
// A signal asking the door to end ends the session, as a lost carrier does:
// logged, and the program ends with exit code 0. A hang-up signal with the
// line gone is the caller's lost carrier.
void EndIfTerminationRequested();

}  // namespace quelm
