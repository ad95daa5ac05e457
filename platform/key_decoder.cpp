#include "platform/key_decoder.h"

#include <array>
#include <optional>

#include "platform/cp437.h"
#include "platform/key_codes.h"

namespace quelm::platform {

namespace {

using ascii::kBackspace;
using ascii::kEscape;

// The extended keys a terminal can report, with the BIOS scan codes of the
// key alone and with Shift, Ctrl or Alt held.
enum class NamedKey : uint8_t {
  kUp, kDown, kLeft, kRight, kHome, kEnd, kPageUp, kPageDown, kInsert, kDelete,
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
  kBackTab,
  kCount,
};

// 0 where the PC keyboard has no code for the combination. Alt with a
// cursor key is left out: its codes start at 151, past the door's key slots,
// and no door key uses it.
struct ScanCodes {
  uint8_t plain, shift, control, alt;
};

constexpr std::array<ScanCodes, static_cast<size_t>(NamedKey::kCount)> kScanCodes{{
    {72, 72, 141, 0},     // Up
    {80, 80, 145, 0},     // Down
    {75, 75, 115, 0},     // Left
    {77, 77, 116, 0},     // Right
    {71, 71, 119, 0},     // Home
    {79, 79, 117, 0},     // End
    {73, 73, 132, 0},     // PgUp
    {81, 81, 118, 0},     // PgDn
    {82, 82, 146, 0},     // Ins
    {83, 83, 147, 0},     // Del
    {59, 84, 94, 104},    // F1
    {60, 85, 95, 105},    // F2
    {61, 86, 96, 106},    // F3
    {62, 87, 97, 107},    // F4
    {63, 88, 98, 108},    // F5
    {64, 89, 99, 109},    // F6
    {65, 90, 100, 110},   // F7
    {66, 91, 101, 111},   // F8
    {67, 92, 102, 112},   // F9
    {68, 93, 103, 113},   // F10
    {133, 135, 137, 139}, // F11
    {134, 136, 138, 140}, // F12
    {15, 15, 0, 0},       // Shift-Tab
}};
static_assert(kScanCodes.size() == static_cast<size_t>(NamedKey::kCount));

// The scan codes of the letter keys, for Alt plus a letter.
constexpr std::array<uint8_t, 26> kLetterScanCodes{
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A..M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N..Z
};

// xterm's modifier parameter is 1 plus a bit set.
constexpr int kShiftBit = 1;
constexpr int kAltBit = 2;
constexpr int kControlBit = 4;
constexpr int kMetaBit = 8;

// The PC keyboard checks Alt first, then Ctrl, then Shift.
std::optional<BiosKey> Extended(NamedKey key, int modifier_bits) {
  const ScanCodes& codes = kScanCodes[static_cast<size_t>(key)];
  uint8_t scan_code = codes.plain;
  if ((modifier_bits & (kAltBit | kMetaBit)) != 0) {
    scan_code = codes.alt;
  } else if ((modifier_bits & kControlBit) != 0) {
    scan_code = codes.control;
  } else if ((modifier_bits & kShiftBit) != 0) {
    scan_code = codes.shift;
  }
  if (scan_code == 0) return std::nullopt;
  return BiosKey{0, scan_code};
}

// The key of ESC plus a character, as Alt with that key. Nothing for a
// character whose Alt combination the PC keyboard does not report.
std::optional<BiosKey> AltKey(uint8_t byte) {
  if (byte >= 'a' && byte <= 'z') byte = static_cast<uint8_t>(byte - 'a' + 'A');
  if (byte >= 'A' && byte <= 'Z') return BiosKey{0, kLetterScanCodes[byte - 'A']};
  // Alt-1 .. Alt-9, Alt-0, Alt-minus and Alt-equals are 120 .. 131.
  if (byte >= '1' && byte <= '9') return BiosKey{0, static_cast<uint8_t>(120 + byte - '1')};
  if (byte == '0') return BiosKey{0, 129};
  if (byte == '-') return BiosKey{0, 130};
  if (byte == '=') return BiosKey{0, 131};
  return std::nullopt;
}

// The parameters of a key sequence: numbers separated by ';'. Key reports
// carry at most two; more, or anything but digits, names no key.
constexpr size_t kMaxParameters = 2;
// Larger numbers are no key number or modifier.
constexpr int kMaxParameterValue = 999;

struct Parameters {
  std::array<int, kMaxParameters> values{};
  size_t count = 0;
};

std::optional<Parameters> ParseParameters(const uint8_t* bytes, size_t length) {
  Parameters parameters;
  if (length == 0) return parameters;
  parameters.count = 1;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t byte = bytes[i];
    if (byte == ';') {
      if (parameters.count == kMaxParameters) return std::nullopt;
      ++parameters.count;
    } else if (byte >= '0' && byte <= '9') {
      int& value = parameters.values[parameters.count - 1];
      value = value * 10 + (byte - '0');
      if (value > kMaxParameterValue) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return parameters;
}

// The modifier bits of xterm's modifier parameter (0 or omitted means 1).
int ModifierBits(int parameter) { return parameter <= 1 ? 0 : parameter - 1; }

// ESC [ n ~ keys, by n.
std::optional<NamedKey> TildeKey(int number) {
  switch (number) {
    case 1: case 7: return NamedKey::kHome;
    case 2: return NamedKey::kInsert;
    case 3: return NamedKey::kDelete;
    case 4: case 8: return NamedKey::kEnd;
    case 5: return NamedKey::kPageUp;
    case 6: return NamedKey::kPageDown;
    case 11: return NamedKey::kF1;
    case 12: return NamedKey::kF2;
    case 13: return NamedKey::kF3;
    case 14: return NamedKey::kF4;
    case 15: return NamedKey::kF5;
    case 17: return NamedKey::kF6;
    case 18: return NamedKey::kF7;
    case 19: return NamedKey::kF8;
    case 20: return NamedKey::kF9;
    case 21: return NamedKey::kF10;
    case 23: return NamedKey::kF11;
    case 24: return NamedKey::kF12;
    default: return std::nullopt;
  }
}

// Keys named by the final byte of ESC [ x or ESC O x.
std::optional<NamedKey> LetterKey(uint8_t final_byte) {
  switch (final_byte) {
    case 'A': return NamedKey::kUp;
    case 'B': return NamedKey::kDown;
    case 'C': return NamedKey::kRight;
    case 'D': return NamedKey::kLeft;
    case 'H': return NamedKey::kHome;
    case 'F': return NamedKey::kEnd;
    case 'P': return NamedKey::kF1;
    case 'Q': return NamedKey::kF2;
    case 'R': return NamedKey::kF3;
    case 'S': return NamedKey::kF4;
    case 'Z': return NamedKey::kBackTab;
    default: return std::nullopt;
  }
}

// The numeric keypad in application mode (ESC O p is 0 ... ESC O M Enter).
std::optional<BiosKey> KeypadKey(uint8_t final_byte) {
  if (final_byte >= 'p' && final_byte <= 'y') return BiosKey{static_cast<uint8_t>('0' + final_byte - 'p'), 0};
  switch (final_byte) {
    case 'M': return BiosKey{'\r', 0};
    case 'j': return BiosKey{'*', 0};
    case 'k': return BiosKey{'+', 0};
    case 'l': return BiosKey{',', 0};
    case 'm': return BiosKey{'-', 0};
    case 'n': return BiosKey{'.', 0};
    case 'o': return BiosKey{'/', 0};
    case 'X': return BiosKey{'=', 0};
    default: return std::nullopt;
  }
}

// The key a complete sequence names, if any.
std::optional<BiosKey> SequenceKey(uint8_t introducer, const Parameters& parameters, uint8_t final_byte,
                                   bool meta) {
  const int meta_bits = meta ? kAltBit : 0;
  if (final_byte == '~') {
    if (introducer != '[' || parameters.count == 0) return std::nullopt;
    const std::optional<NamedKey> key = TildeKey(parameters.values[0]);
    if (!key) return std::nullopt;
    const int modifier = parameters.count == 2 ? parameters.values[1] : 1;
    return Extended(*key, ModifierBits(modifier) | meta_bits);
  }
  if (introducer == 'O') {
    if (std::optional<BiosKey> keypad = KeypadKey(final_byte)) return keypad;
  }
  if (introducer == '[' && final_byte >= 'a' && final_byte <= 'd') {
    // Shifted cursor keys of rxvt-style terminals.
    final_byte = static_cast<uint8_t>(final_byte - 'a' + 'A');
  }
  const std::optional<NamedKey> key = LetterKey(final_byte);
  if (!key) return std::nullopt;
  // ESC [ 1 ; 5 D carries the modifier second; ESC O 5 D carries it alone.
  int modifier = 1;
  if (parameters.count == 2) {
    if (parameters.values[0] > 1) return std::nullopt;
    modifier = parameters.values[1];
  } else if (parameters.count == 1) {
    modifier = parameters.values[0];
  }
  return Extended(*key, ModifierBits(modifier) | meta_bits);
}

bool IsFinalByte(uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }
// Parameter and intermediate bytes (ECMA-48's 0x20 .. 0x3F).
bool IsSequenceByte(uint8_t byte) { return byte >= 0x20 && byte <= 0x3F; }

void Deliver(std::optional<BiosKey> key, std::vector<BiosKey>& keys) {
  if (key) keys.push_back(*key);
}

}  // namespace

void KeyDecoder::Feed(uint8_t byte, std::vector<BiosKey>& keys) {
  switch (state_) {
    case State::kGround: FeedGround(byte, keys); return;
    case State::kEscape:
    case State::kMetaEscape: FeedEscape(byte, keys); return;
    case State::kSequence:
    case State::kLinuxFunction: FeedSequence(byte, keys); return;
    case State::kUtf8: FeedUtf8(byte, keys); return;
  }
}

void KeyDecoder::Feed(std::string_view bytes, std::vector<BiosKey>& keys) {
  for (char byte : bytes) Feed(static_cast<uint8_t>(byte), keys);
}

void KeyDecoder::TimeOut(std::vector<BiosKey>& keys) {
  if (state_ == State::kEscape || state_ == State::kMetaEscape) {
    keys.push_back(BiosKey{kEscape, 0});
    if (state_ == State::kMetaEscape) keys.push_back(BiosKey{kEscape, 0});
  } else if (state_ == State::kSequence && introducer_ == 'O' && length_ == 0 && !overflowed_) {
    // ESC O and nothing after it was Alt-O after all.
    Deliver(AltKey('O'), keys);
  }
  Reset();
}

void KeyDecoder::FeedGround(uint8_t byte, std::vector<BiosKey>& keys) {
  if (byte == kEscape) {
    state_ = State::kEscape;
  } else if (byte == 0x00) {
    // Ctrl-@ (Ctrl-Space on most terminals) is Ctrl-2 on the PC.
    keys.push_back(BiosKey{0, 3});
  } else if (byte == ascii::kDelete) {
    // Terminals send DEL for the Backspace key; the PC gives BS.
    keys.push_back(BiosKey{kBackspace, 0});
  } else if (byte < 0x80) {
    keys.push_back(BiosKey{byte, 0});
  } else {
    state_ = State::kUtf8;
    utf8_length_ = 0;
    FeedUtf8(byte, keys);
  }
}

void KeyDecoder::FeedEscape(uint8_t byte, std::vector<BiosKey>& keys) {
  const bool after_two = state_ == State::kMetaEscape;
  if (byte == '[' || byte == 'O') {
    StartSequence(byte);
    meta_ = after_two;
    return;
  }
  if (after_two) {
    // The first ESC was a key of its own; the second starts over.
    keys.push_back(BiosKey{kEscape, 0});
    state_ = State::kEscape;
    FeedEscape(byte, keys);
    return;
  }
  if (byte == kEscape) {
    state_ = State::kMetaEscape;
    return;
  }
  state_ = State::kGround;
  if (byte >= 0x80) {
    // Not a sequence at all: the ESC is lost with the time-out it did not
    // wait for, the character is a key.
    FeedGround(byte, keys);
    return;
  }
  // ESC plus a character is Alt plus that key; other combinations are dropped.
  Deliver(AltKey(byte), keys);
}

void KeyDecoder::StartSequence(uint8_t introducer) {
  state_ = State::kSequence;
  introducer_ = introducer;
  length_ = 0;
  overflowed_ = false;
}

void KeyDecoder::FeedSequence(uint8_t byte, std::vector<BiosKey>& keys) {
  if (byte < 0x20 || byte > 0x7E) {
    // A control or non-ASCII byte cannot be part of a sequence: what came
    // before it is dropped, and the byte starts afresh (ESC a new sequence).
    Reset();
    FeedGround(byte, keys);
    return;
  }
  if (state_ == State::kLinuxFunction) {
    const bool meta = meta_;
    Reset();
    if (byte >= 'A' && byte <= 'E') {
      const auto key = static_cast<NamedKey>(static_cast<uint8_t>(NamedKey::kF1) + (byte - 'A'));
      Deliver(Extended(key, meta ? kAltBit : 0), keys);
    }
    return;
  }
  if (introducer_ == '[' && length_ == 0 && !overflowed_ && byte == '[') {
    state_ = State::kLinuxFunction;
    return;
  }
  if (IsSequenceByte(byte)) {
    if (length_ < kMaxSequenceLength) {
      sequence_[length_++] = byte;
    } else {
      overflowed_ = true;
    }
    return;
  }
  FinishSequence(byte, keys);
}

void KeyDecoder::FinishSequence(uint8_t final_byte, std::vector<BiosKey>& keys) {
  const bool known_length = !overflowed_;
  const std::optional<Parameters> parameters = ParseParameters(sequence_, length_);
  const uint8_t introducer = introducer_;
  const bool meta = meta_;
  Reset();
  if (!known_length || !parameters || !IsFinalByte(final_byte)) return;
  Deliver(SequenceKey(introducer, *parameters, final_byte, meta), keys);
}

void KeyDecoder::FeedUtf8(uint8_t byte, std::vector<BiosKey>& keys) {
  if (utf8_length_ == 0) {
    // The lead byte says how many continuation bytes follow.
    if (byte >= 0xC2 && byte <= 0xDF) {
      utf8_remaining_ = 1;
      utf8_code_point_ = byte & 0x1Fu;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      utf8_remaining_ = 2;
      utf8_code_point_ = byte & 0x0Fu;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      utf8_remaining_ = 3;
      utf8_code_point_ = byte & 0x07u;
    } else {
      Reset();  // not a lead byte: no key
      return;
    }
    utf8_length_ = 1;
    return;
  }
  if ((byte & 0xC0) != 0x80) {
    // A character cut short: dropped, and the byte starts afresh.
    Reset();
    FeedGround(byte, keys);
    return;
  }
  utf8_code_point_ = (utf8_code_point_ << 6) | (byte & 0x3Fu);
  ++utf8_length_;
  if (--utf8_remaining_ > 0) return;
  const char32_t code_point = utf8_code_point_;
  const uint8_t length = utf8_length_;
  Reset();
  // Over-long forms and surrogates are not characters.
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code_point < kSmallest[length] || (code_point >= 0xD800 && code_point <= 0xDFFF)) return;
  if (std::optional<uint8_t> byte437 = Cp437HighByte(code_point)) keys.push_back(BiosKey{*byte437, 0});
}

}  // namespace quelm::platform
