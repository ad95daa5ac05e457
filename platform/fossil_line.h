// One caller's line behind the FOSSIL driver: the descriptors, the driver's
// own transmit and receive buffers, the carrier, and telnet framing when the
// line speaks it. The FOSSIL functions map onto its members.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "platform/telnet.h"
#include "platform/utf8_line.h"

namespace quelm::platform {

// A real FOSSIL buffers what is sent; so does ours. Large enough for a full
// screen of colour codes, small enough that a purge throws little away.
constexpr size_t kTransmitBufferSize = 16 * 1024;

// How the line tells that the caller is there, and how it hangs up.
enum class CarrierKind : uint8_t {
  kModemLines,     // a serial port: carrier is DCD, hanging up lowers DTR
  kPseudoTerminal, // a device without modem lines: carrier is "not hung up", hanging up closes it
  kStream,         // a socket, pipe or terminal handed over: carrier is "the peer has not closed it"
};

enum class TelnetMode : uint8_t {
  kNone,
  kHandedOver,  // the BBS negotiated before handing the connection over
  kNegotiate,   // we accepted the connection and negotiate ourselves
};

// What the caller's terminal takes the bytes 128 to 255 for.
enum class CharacterSet : uint8_t {
  kCp437,  // the PC's own: bytes go as the door sends them
  kUtf8,   // translated both ways (Utf8Line)
};

struct LineDescriptors {
  int input = -1;
  int output = -1;
  CarrierKind carrier = CarrierKind::kStream;
  bool owned = false;  // we opened it, so we close it
};

class FossilLine {
 public:
  FossilLine(LineDescriptors descriptors, TelnetMode telnet, CharacterSet characters = CharacterSet::kCp437);
  ~FossilLine();
  FossilLine(const FossilLine&) = delete;
  FossilLine& operator=(const FossilLine&) = delete;

  // 04h: takes the line into use (non-blocking, a terminal in raw 8N1).
  // False when the descriptors are not usable.
  bool Start();
  // 05h: sends what is buffered, then puts the descriptors back as they were
  // found. The caller stays connected.
  void Stop();
  bool Started() const { return started_; }
  const LineDescriptors& descriptors() const { return fds_; }
  CharacterSet Characters() const { return characters_; }

  uint16_t Status();
  void Transmit(uint8_t byte);
  // Transmit of each byte after a status request, in one call: the carrier
  // is as current as a status request makes it, and once it is seen lost
  // the rest is dropped.
  void TransmitBlock(std::string_view bytes);
  uint8_t Receive();
  void Flush();
  void Purge();
  void SetBreak(bool on);
  void SetDtr(bool raised);
  // The descriptor to wait on for input, or -1 when stopped or hung up.
  int InputDescriptor() const;
  // The descriptor written to, likewise.
  int OutputDescriptor() const { return Usable() ? fds_.output : -1; }
  bool OutputPending() const { return Usable() && !transmit_.empty(); }
  // The transmit buffer's bytes and those the system still queues.
  size_t UnsentBytes() const;
  // True for a line in use whose carrier loss no descriptor reports: a
  // serial port with CLOCAL set (without CLOCAL the kernel hangs the
  // terminal up when DCD drops, and a wait sees that at once), and a line
  // already lost, whose descriptors are no longer watched.
  bool NeedsCarrierChecks() const { return started_ && (dead_ || carrier_unreported_); }
  // Bytes already taken from the descriptor and not yet read by the door:
  // they will not wake a wait on the descriptor.
  bool InputBuffered() const { return received_read_ < received_.size(); }
  // Whether a status request at that coarse time would look at the
  // descriptors.
  bool CheckDue(int64_t coarse_now) const;

 private:
  struct SavedModes;

  bool Usable() const { return started_ && !dead_; }
  bool Carrier() const { return Usable() && dcd_; }
  void RestoreModes();
  void Check();
  void CheckIfDue();
  void Append(std::string_view bytes);
  void Frame(std::string_view bytes);
  size_t LongestFramedByte() const;
  bool PollDescriptors();
  void ReadInput();
  void WriteSome();
  ssize_t WriteOnce(const char* data, size_t size);
  void DrainUntil(size_t pending_allowed);
  int64_t DrainLimitNanoseconds(size_t bytes) const;
  bool KernelQueueEmpty() const;
  size_t KernelQueueBytes() const;
  void LoseCarrier();
  void CloseOwned();

  LineDescriptors fds_;
  TelnetMode telnet_mode_;
  TelnetProtocol telnet_;
  CharacterSet characters_;
  Utf8Line utf8_;
  bool negotiated_ = false;
  bool input_socket_ = false;
  bool output_socket_ = false;
  bool output_pipe_ = false;
  std::unique_ptr<SavedModes> saved_;

  bool started_ = false;
  bool dead_ = false;          // hung up or closed by the peer: no carrier from now on
  bool dcd_ = true;            // the modem's carrier at the last check
  bool carrier_unreported_ = false;  // a serial port that ignores DCD's hang-up
  bool kernel_queue_empty_ = true;
  bool sent_since_check_ = false;
  int64_t last_check_ = 0;     // coarse monotonic nanoseconds
  int64_t last_write_ = 0;     // when bytes last went to the descriptor, likewise
  bool written_since_queue_check_ = false;

  std::string transmit_;       // bytes for the peer, telnet-framed already
  std::string received_;       // bytes for the door, telnet taken out
  size_t received_read_ = 0;   // how many of received_ the door has taken
};

}  // namespace quelm::platform
