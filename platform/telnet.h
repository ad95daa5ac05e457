// The telnet protocol (RFC 854 and RFC 1143) on the caller's line, as a pure
// state machine: bytes from the peer go in, the data the door reads and the
// replies owed to the peer come out. It touches no descriptor, so input split
// across reads needs nothing special: the next call resumes where the last
// one stopped.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace quelm::platform {

namespace telnet {
constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;  // subnegotiation begins
constexpr uint8_t kSe = 240;  // subnegotiation ends
constexpr uint8_t kBinary = 0;
constexpr uint8_t kEcho = 1;
constexpr uint8_t kSuppressGoAhead = 3;
}  // namespace telnet

class TelnetProtocol {
 public:
  // Asks a client for what a door needs: character mode (we suppress
  // go-ahead), our echo, and binary both ways.
  void StartNegotiation(std::string& to_peer);
  // For a connection a BBS negotiated before handing it over: our echo and
  // suppressed go-ahead are taken as already agreed, so a client repeating
  // its request gets no answer that would turn them off.
  void AssumeHandedOverOptions();

  // Filters bytes from the peer: the data for the door is appended to
  // `data`, the replies to option requests to `to_peer`.
  void Receive(std::span<const uint8_t> from_peer, std::string& data, std::string& to_peer);

  // Appends one data byte for the peer, with IAC doubled.
  static void AppendData(uint8_t byte, std::string& to_peer);

  // Whether an option is in effect on our side (we WILL) or the peer's (he WILL).
  bool LocalOption(uint8_t option) const { return local_[option] == OptionState::kYes; }
  bool RemoteOption(uint8_t option) const { return remote_[option] == OptionState::kYes; }

 private:
  // RFC 1143's states, less the two for switching an option off: we never
  // ask for that, we only agree to it.
  enum class OptionState : uint8_t { kNo, kYes, kWantYes };
  enum class ReadState : uint8_t { kData, kCommand, kOption, kSubnegotiation, kSubnegotiationIac };
  using OptionTable = std::array<OptionState, 256>;

  void ReceiveByte(uint8_t byte, std::string& data, std::string& to_peer);
  void ReceiveCommand(uint8_t byte, std::string& data);
  void ReceiveOption(uint8_t option, std::string& to_peer);
  void Negotiate(OptionTable& table, bool enable, bool acceptable, uint8_t yes_verb, uint8_t no_verb,
                 uint8_t option, std::string& to_peer);

  ReadState state_ = ReadState::kData;
  uint8_t verb_ = 0;            // the WILL, WONT, DO or DONT awaiting its option
  bool after_cr_ = false;       // the last data byte was CR: a NUL now is padding
  OptionTable local_{};         // what we do
  OptionTable remote_{};        // what the peer does
};

}  // namespace quelm::platform
