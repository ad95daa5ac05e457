// The FOSSIL driver stand-in: the caller's line, configured by the sysop in
// the environment (FOSSIL_COM<n>), spoken to as the FOSSIL functions are.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quelm::platform {

// The FOSSIL status bits the door relies on.
constexpr uint16_t kStatusCarrier = 1u << 7;
constexpr uint16_t kStatusInputReady = 1u << 8;
constexpr uint16_t kStatusOutputEmpty = 1u << 14;
// What function 04h answers when a driver is there for the port.
constexpr uint16_t kFossilSignature = 0x1954;

// Why a port's Initialise found no line, as far as the driver knows.
struct LineOpenFailure {
  // The sysop ended the wait for a caller at the console (Ctrl-C or Esc).
  bool ended_at_console = false;
  // For the sysop's log: the line as configured and what went wrong with
  // it ("connect:10.0.0.5:4000: Connection refused"); empty when nothing is
  // known, and after a termination request, which is the reason itself.
  std::string reason;
};

class FossilDriver {
 public:
  virtual ~FossilDriver() = default;
  // 04h: initialise the port (FOSSIL port n is COM n + 1); kFossilSignature
  // when the port has a line, anything else when it has none.
  virtual uint16_t Initialise(uint16_t port) = 0;
  // 05h: stop using the port. Does not hang up.
  virtual void Deinitialise(uint16_t port) = 0;
  // 03h: the status word.
  virtual uint16_t Status(uint16_t port) = 0;
  // 01h: transmit one byte through the driver's buffer, waiting for room.
  virtual void Transmit(uint16_t port, uint8_t byte) = 0;
  // 01h for each byte while the status shows a carrier: a lost carrier
  // stops the bytes at the next one once it is seen. Drivers with a buffer
  // of their own take the bytes whole.
  virtual void TransmitBlock(uint16_t port, std::string_view bytes) {
    for (char byte : bytes) {
      if ((Status(port) & kStatusCarrier) != 0) Transmit(port, static_cast<uint8_t>(byte));
    }
  }
  // 02h: receive one byte, waiting until one is there.
  virtual uint8_t Receive(uint16_t port) = 0;
  // 06h: raise or lower DTR; lowering it hangs up.
  virtual void SetDtr(uint16_t port, bool raised) = 0;
  // 09h: discard what has not been sent.
  virtual void PurgeOutput(uint16_t port) = 0;
  // 1Ah: start or stop a break signal.
  virtual void SetBreak(uint16_t port, bool on) = 0;
  // Sends what the transmit buffer holds as far as the line takes it now,
  // without waiting.
  virtual void Flush() = 0;
  // A descriptor that becomes readable when the caller sends, or -1.
  virtual int InputDescriptor() const = 0;
  // True when received bytes wait in the driver's own buffer, where a wait
  // on the descriptor does not see them.
  virtual bool InputBuffered() const { return false; }
  // True when a status request now could learn something a key poll must
  // not miss: received bytes wait in the driver's buffer, or the line is
  // due to be looked at (nothing sent since it last was, or output waiting
  // there longer than the line lets it). Given the coarse clock's reading
  // (CoarseMonotonicNanoseconds), which the asker has at hand. A driver
  // that cannot tell says so.
  virtual bool LookDue(int64_t /*coarse_now*/) const { return true; }
  // The descriptors of the port's line while it is in use (input, then
  // output when it is another), for a child program that keeps the caller.
  virtual std::vector<int> CallerDescriptors(uint16_t /*port*/) const { return {}; }
  // The descriptor the line writes to, or -1. A wait watches it for room
  // while OutputPending, and otherwise for the peer's hang-up.
  virtual int OutputDescriptor() const { return -1; }
  // True when bytes wait in the transmit buffer for room on the line.
  virtual bool OutputPending() const { return false; }
  // How many bytes sent to the port have not left yet: the transmit
  // buffer's and those the system still queues for the line.
  virtual size_t UnsentBytes(uint16_t /*port*/) { return 0; }
  // True while a line in use can lose its carrier without any descriptor
  // telling: a serial port that ignores its modem lines (CLOCAL) reports a
  // dropped DCD only to a status request, so a wait must not sleep long.
  // A driver that cannot tell says so.
  virtual bool NeedsCarrierChecks() const { return true; }
  // True when the port's line is marked ",utf8": the caller's terminal
  // shows UTF-8, and the line translates the bytes 128 to 255 both ways.
  virtual bool CallerSpeaksUtf8(uint16_t /*port*/) const { return false; }
  // The line for a port that the sysop gave no FOSSIL_COM<n>, in the same
  // form ("fd:5,telnet"): what a drop file says the caller is on. The
  // sysop's own setting always wins. Takes effect at the port's first
  // Initialise.
  virtual void SetDefaultLine(uint16_t /*port*/, std::string /*value*/) {}
  // Why the port's last Initialise found no line, naming the line and the
  // system's reason ("/dev/ttyS0: No such file or directory",
  // "listen:127.0.0.1:2323: Address already in use"); empty when it has one.
  virtual LineOpenFailure OpenFailure(uint16_t /*port*/) const { return {}; }
};

// The driver of the process: the one configured from the environment unless
// a test installed another.
FossilDriver& TheFossilDriver();
// A new driver configured from the environment: FOSSIL_COM<n> names the line
// of port n - 1, read at the first Initialise of that port. Lines it opened
// are put back as found and closed when it is destroyed.
std::unique_ptr<FossilDriver> MakeEnvironmentFossilDriver();
// Installs a driver (nullptr puts the environment's back). The caller keeps
// it alive.
void InstallFossilDriver(FossilDriver* driver);

}  // namespace quelm::platform
