// Feeds arbitrary bytes from a peer to the telnet state machine, whole and
// in pieces, and checks that the pieces give the same result, that nothing
// grows past what the input can account for, and that data sent through
// the framing comes back as it went in.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "platform/telnet.h"

namespace {

using quelm::platform::TelnetProtocol;

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);

  TelnetProtocol whole;
  std::string whole_data;
  std::string whole_replies;
  whole.Receive(input, whole_data, whole_replies);
  // Each reply answers one option command of three bytes.
  Check(whole_data.size() <= size);
  Check(whole_replies.size() <= size);

  // The same bytes in pieces whose lengths the input itself chooses.
  TelnetProtocol pieces;
  std::string pieces_data;
  std::string pieces_replies;
  for (size_t at = 0; at < size;) {
    const size_t length = std::min<size_t>(size - at, 1 + data[at] % 7);
    pieces.Receive(input.subspan(at, length), pieces_data, pieces_replies);
    at += length;
  }
  Check(pieces_data == whole_data);
  Check(pieces_replies == whole_replies);

  // Framed for the peer and read back: the same bytes, less the NUL that
  // telnet takes as padding after CR.
  std::string framed;
  std::string expected;
  for (size_t i = 0; i < size; ++i) {
    TelnetProtocol::AppendData(data[i], framed);
    if (!(data[i] == 0 && i > 0 && data[i - 1] == '\r')) expected.push_back(static_cast<char>(data[i]));
  }
  TelnetProtocol reader;
  std::string read_back;
  std::string read_replies;
  reader.Receive({reinterpret_cast<const uint8_t*>(framed.data()), framed.size()}, read_back, read_replies);
  Check(read_back == expected);
  Check(read_replies.empty());
  return 0;
}
