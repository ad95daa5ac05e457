#include "platform/telnet.h"

#include "platform/key_codes.h"

namespace quelm::platform {

namespace {

using ascii::kCarriageReturn;
using ascii::kNul;

// The options we agree to: on our side binary, echo and suppressed
// go-ahead; on the peer's binary and suppressed go-ahead. Everything else is
// refused, so that no client waits for an answer. The peer's echo above all
// stays off: with both sides echoing, every key would loop.
bool AcceptLocal(uint8_t option) {
  return option == telnet::kBinary || option == telnet::kEcho || option == telnet::kSuppressGoAhead;
}
bool AcceptRemote(uint8_t option) { return option == telnet::kBinary || option == telnet::kSuppressGoAhead; }

void AppendCommand(uint8_t verb, uint8_t option, std::string& to_peer) {
  to_peer.push_back(static_cast<char>(telnet::kIac));
  to_peer.push_back(static_cast<char>(verb));
  to_peer.push_back(static_cast<char>(option));
}

}  // namespace

void TelnetProtocol::StartNegotiation(std::string& to_peer) {
  for (uint8_t option : {telnet::kSuppressGoAhead, telnet::kEcho, telnet::kBinary}) {
    if (local_[option] != OptionState::kNo) continue;
    local_[option] = OptionState::kWantYes;
    AppendCommand(telnet::kWill, option, to_peer);
  }
  if (remote_[telnet::kBinary] == OptionState::kNo) {
    remote_[telnet::kBinary] = OptionState::kWantYes;
    AppendCommand(telnet::kDo, telnet::kBinary, to_peer);
  }
}

void TelnetProtocol::AssumeHandedOverOptions() {
  local_[telnet::kEcho] = OptionState::kYes;
  local_[telnet::kSuppressGoAhead] = OptionState::kYes;
}

void TelnetProtocol::AppendData(uint8_t byte, std::string& to_peer) {
  if (byte == telnet::kIac) to_peer.push_back(static_cast<char>(telnet::kIac));
  to_peer.push_back(static_cast<char>(byte));
}

void TelnetProtocol::Receive(std::span<const uint8_t> from_peer, std::string& data, std::string& to_peer) {
  for (uint8_t byte : from_peer) ReceiveByte(byte, data, to_peer);
}

void TelnetProtocol::ReceiveByte(uint8_t byte, std::string& data, std::string& to_peer) {
  switch (state_) {
    case ReadState::kData:
      if (byte == telnet::kIac) {
        state_ = ReadState::kCommand;
      } else if (byte == kNul && after_cr_) {
        // CR NUL is how a telnet client sends a bare CR; the NUL would reach
        // the door as the start of an extended key.
        after_cr_ = false;
      } else {
        data.push_back(static_cast<char>(byte));
        after_cr_ = byte == kCarriageReturn;
      }
      return;
    case ReadState::kCommand:
      ReceiveCommand(byte, data);
      return;
    case ReadState::kOption:
      state_ = ReadState::kData;
      ReceiveOption(byte, to_peer);
      return;
    case ReadState::kSubnegotiation:
      // We enable no option that has subnegotiations, so their contents are
      // skipped unread and need no buffer.
      if (byte == telnet::kIac) state_ = ReadState::kSubnegotiationIac;
      return;
    case ReadState::kSubnegotiationIac:
      if (byte == telnet::kSe) {
        state_ = ReadState::kData;
      } else if (byte == telnet::kIac) {
        state_ = ReadState::kSubnegotiation;  // a doubled IAC inside the parameters
      } else {
        // A command inside a subnegotiation ends it (RFC 854 leaves this to
        // the receiver); taking the command keeps the stream in step.
        ReceiveCommand(byte, data);
      }
      return;
  }
}

void TelnetProtocol::ReceiveCommand(uint8_t byte, std::string& data) {
  state_ = ReadState::kData;
  switch (byte) {
    case telnet::kIac:
      data.push_back(static_cast<char>(telnet::kIac));
      after_cr_ = false;
      return;
    case telnet::kWill:
    case telnet::kWont:
    case telnet::kDo:
    case telnet::kDont:
      verb_ = byte;
      state_ = ReadState::kOption;
      return;
    case telnet::kSb:
      state_ = ReadState::kSubnegotiation;
      return;
    default:
      // NOP, go-ahead, data mark, break, interrupt, abort output, are you
      // there, erase character, erase line: nothing a door acts on.
      return;
  }
}

void TelnetProtocol::ReceiveOption(uint8_t option, std::string& to_peer) {
  switch (verb_) {
    case telnet::kWill:
    case telnet::kWont:
      Negotiate(remote_, verb_ == telnet::kWill, AcceptRemote(option), telnet::kDo, telnet::kDont, option,
                to_peer);
      return;
    default:
      Negotiate(local_, verb_ == telnet::kDo, AcceptLocal(option), telnet::kWill, telnet::kWont, option,
                to_peer);
      return;
  }
}

// One side of RFC 1143: answer only what changes an option's state, so two
// parties never bounce the same request back and forth.
void TelnetProtocol::Negotiate(OptionTable& table, bool enable, bool acceptable, uint8_t yes_verb,
                               uint8_t no_verb, uint8_t option, std::string& to_peer) {
  OptionState& state = table[option];
  if (enable) {
    if (state == OptionState::kWantYes) {
      state = OptionState::kYes;  // the answer to our own request
    } else if (state == OptionState::kNo) {
      state = acceptable ? OptionState::kYes : OptionState::kNo;
      AppendCommand(acceptable ? yes_verb : no_verb, option, to_peer);
    }
    return;
  }
  if (state == OptionState::kYes) AppendCommand(no_verb, option, to_peer);
  state = OptionState::kNo;  // a refusal of our request needs no answer
}

}  // namespace quelm::platform
