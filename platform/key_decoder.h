// Turns the bytes a terminal sends in raw mode into keys as the PC BIOS
// keyboard gives them: an ordinary key as its character, an extended key as
// character 0 and its scan code. No I/O: the console feeds bytes, and tells
// the decoder when the ESC time-out passed with no byte.
//
// Accepted: xterm's and tmux's cursor and editing keys in normal (ESC [ A)
// and application mode (ESC O A), the Home and End forms ESC [ 1 ~, ESC [ H,
// ESC O H, ESC [ 7 ~ and friends, ESC [ 2~ 3~ 5~ 6~, F1 to F4 as ESC O P..S
// and ESC [ 11~..14~, F5 to F10 as ESC [ 15~ 17~..21~, F11 and F12, the
// Linux console's ESC [ [ A..E, modifiers as ESC [ 1 ; 5 D or ESC [ 15 ; 3 ~,
// ESC ESC as the Alt prefix of a sequence, and ESC plus a letter or digit as
// Alt plus that key. A lone ESC followed by the time-out is the ESC key.
// UTF-8 from the keyboard becomes code page 437 where it has the letter.
// A sequence that names no key is dropped whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace quelm::platform {

// The most parameter bytes kept for one sequence. xterm's longest key
// report, ESC [ 2 4 ; 8 ~ (F12 with every modifier), has four; twelve leaves
// room for longer forms of other terminals (ESC [ 2 7 ; 5 ; 1 3 ~ has
// eight). A longer sequence names no key we know: the rest of it is
// swallowed up to its final byte and dropped.
constexpr size_t kMaxSequenceLength = 12;

// How long the console waits after a lone ESC before it is the ESC key: long
// enough for the rest of a sequence to arrive from the same write, short
// enough that the sysop does not notice.
constexpr int64_t kEscapeTimeoutNanoseconds = 50'000'000;

class KeyDecoder {
 public:
  // Feeds one byte; appends the keys it completes (none, one or two).
  void Feed(uint8_t byte, std::vector<BiosKey>& keys);
  // Feeds the bytes of one read; a sequence may go on in the next read.
  void Feed(std::string_view bytes, std::vector<BiosKey>& keys);
  // The time-out passed with no byte: a lone ESC (or two) become ESC keys,
  // ESC O becomes Alt-O, any other unfinished sequence is dropped.
  void TimeOut(std::vector<BiosKey>& keys);
  // True while a started sequence waits for more bytes or the time-out.
  bool Pending() const { return state_ != State::kGround; }
  void Reset() { *this = KeyDecoder{}; }

 private:
  enum class State : uint8_t {
    kGround,         // between keys
    kEscape,         // after ESC
    kMetaEscape,     // after ESC ESC
    kSequence,       // after ESC [ or ESC O, collecting parameter bytes
    kLinuxFunction,  // after ESC [ [
    kUtf8,           // inside a multi-byte character
  };

  void FeedGround(uint8_t byte, std::vector<BiosKey>& keys);
  void FeedEscape(uint8_t byte, std::vector<BiosKey>& keys);
  void FeedSequence(uint8_t byte, std::vector<BiosKey>& keys);
  void FeedUtf8(uint8_t byte, std::vector<BiosKey>& keys);
  void StartSequence(uint8_t introducer);
  void FinishSequence(uint8_t final_byte, std::vector<BiosKey>& keys);

  State state_ = State::kGround;
  bool meta_ = false;           // the sequence came after ESC ESC
  bool overflowed_ = false;     // the sequence outgrew the buffer
  uint8_t introducer_ = 0;      // '[' or 'O'
  uint8_t length_ = 0;          // parameter and intermediate bytes kept
  uint8_t sequence_[kMaxSequenceLength] = {};
  uint8_t utf8_remaining_ = 0;  // continuation bytes still to come
  uint8_t utf8_length_ = 0;     // bytes of the character so far
  char32_t utf8_code_point_ = 0;
};

}  // namespace quelm::platform
