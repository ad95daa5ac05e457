// Feeds arbitrary terminal bytes to the key decoder, with time-outs between
// some of them, and checks that every key it gives is one the BIOS gives.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/key_decoder.h"

namespace {

using quelm::platform::BiosKey;

// An ordinary key has a character; an extended key has a scan code the PC
// keyboard gives (Ctrl-2 3, Shift-Tab 15, Alt letters 16..50, F keys and
// cursor keys 59..147).
bool IsBiosKey(const BiosKey& key) {
  if (key.character != 0) return key.scan_code == 0;
  return key.scan_code == 3 || (key.scan_code >= 15 && key.scan_code <= 147);
}

// One byte, or one time-out, completes at most two keys.
void Check(std::vector<BiosKey>& keys) {
  if (keys.size() > 2) __builtin_trap();
  for (const BiosKey& key : keys) {
    if (!IsBiosKey(key)) __builtin_trap();
  }
  keys.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte says how often the time-out passes: after every
  // (n + 1)-th byte of the rest.
  const size_t time_out_every = static_cast<size_t>(data[0]) + 1;
  quelm::platform::KeyDecoder decoder;
  std::vector<BiosKey> keys;
  for (size_t i = 1; i < size; ++i) {
    decoder.Feed(data[i], keys);
    Check(keys);
    if (i % time_out_every == 0) {
      decoder.TimeOut(keys);
      Check(keys);
    }
  }
  decoder.TimeOut(keys);
  Check(keys);
  if (decoder.Pending()) __builtin_trap();
  return 0;
}
