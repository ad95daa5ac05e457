#include "platform/utf8_line.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <optional>

#include "platform/byte_scan.h"
#include "platform/cp437.h"

namespace quelm::platform {

namespace {

constexpr bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The smallest code point each length may carry: anything below is an
// over-long form, which UTF-8 forbids (RFC 3629).
constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};

// A byte's slot of four as one word: its bytes as they lie in memory, and
// its length.
inline uint32_t Slot(const Utf8Glyph* line_bytes, char byte) {
  uint32_t slot;
  std::memcpy(&slot, &line_bytes[static_cast<uint8_t>(byte)], sizeof slot);
  return slot;
}

inline size_t SlotLength(uint32_t slot) {
  static_assert(offsetof(Utf8Glyph, length) == 3);
  if constexpr (std::endian::native == std::endian::little) return slot >> 24;
  return slot & 0xFF;
}

// Four of the door's bytes at `out`. Each slot goes whole to the place that
// the lengths before it give, so no store waits for the one before; what a
// slot writes past its glyph, the next overwrites, or it lies past the end.
inline char* EncodeFour(const Utf8Glyph* line_bytes, const char* in, char* out) {
  const uint32_t first = Slot(line_bytes, in[0]);
  const uint32_t second = Slot(line_bytes, in[1]);
  const uint32_t third = Slot(line_bytes, in[2]);
  const uint32_t fourth = Slot(line_bytes, in[3]);
  const size_t at_second = SlotLength(first);
  const size_t at_third = at_second + SlotLength(second);
  const size_t at_fourth = at_third + SlotLength(third);
  std::memcpy(out, &first, sizeof first);
  std::memcpy(out + at_second, &second, sizeof second);
  std::memcpy(out + at_third, &third, sizeof third);
  std::memcpy(out + at_fourth, &fourth, sizeof fourth);
  return out + at_fourth + SlotLength(fourth);
}

}  // namespace

void Utf8Line::Encode(std::string_view cp437, std::string& to_caller) {
  if (cp437.size() == 1) {
    // A byte sent on its own (a key's echo) is one append.
    const Utf8Glyph& slot = Cp437Utf8LineBytes()[static_cast<uint8_t>(cp437.front())];
    to_caller.append(slot.bytes, slot.length);
    return;
  }
  // Room for the longest form, written in place and cut to what it took:
  // a screen of glyphs costs no append per byte.
  const size_t start = to_caller.size();
  to_caller.resize(start + Room(cp437.size()));
  const char* const end = EncodeInto(cp437, to_caller.data() + start);
  to_caller.resize(static_cast<size_t>(end - to_caller.data()));
}

char* Utf8Line::EncodeInto(std::string_view cp437, char* out) {
  // The line's bytes in slots of four, constant data: every byte through
  // the table, ASCII too, costs less than a branch on each byte's kind,
  // which ANSI art (glyphs between colour codes) would keep mispredicting.
  const Utf8Glyph* const line_bytes = Cp437Utf8LineBytes().data();
  const char* in = cp437.data();
  const char* const end = in + cp437.size();
  // A block of sixteen without a byte from 128 (text, the sequences of
  // plain colours) is copied whole; its room is there, as each byte still
  // to come has room for its longest form.
  constexpr size_t kBlock = 16;
  while (static_cast<size_t>(end - in) >= kBlock) {
    if (((byte_scan::LoadWord(in) | byte_scan::LoadWord(in + 8)) & byte_scan::kHighBits) == 0) {
      std::memcpy(out, in, kBlock);
      out += kBlock;
    } else {
      out = EncodeFour(line_bytes, in, out);
      out = EncodeFour(line_bytes, in + 4, out);
      out = EncodeFour(line_bytes, in + 8, out);
      out = EncodeFour(line_bytes, in + 12, out);
    }
    in += kBlock;
  }
  // The rest one by one: a single loop whose end is the one branch a call
  // may mispredict there.
  for (; in < end; ++in) {
    const uint32_t slot = Slot(line_bytes, *in);
    std::memcpy(out, &slot, sizeof slot);
    out += SlotLength(slot);
  }
  return out;
}

void Utf8Line::Decode(std::string_view from_caller, std::string& to_door) {
  for (const char c : from_caller) DecodeByte(static_cast<uint8_t>(c), to_door);
}

void Utf8Line::DecodeByte(uint8_t byte, std::string& to_door) {
  if (remaining_ == 0) {
    Start(byte, to_door);
    return;
  }
  if (!IsContinuation(byte)) {
    // A character cut short is dropped; the byte begins the next one.
    remaining_ = 0;
    Start(byte, to_door);
    return;
  }
  code_point_ = (code_point_ << 6) | (byte & 0x3Fu);
  ++length_;
  if (--remaining_ > 0) return;
  const bool surrogate = code_point_ >= 0xD800 && code_point_ <= 0xDFFF;
  if (code_point_ < kSmallest[length_] || surrogate) return;
  if (const std::optional<uint8_t> pc_byte = Cp437HighByte(code_point_)) to_door.push_back(static_cast<char>(*pc_byte));
}

void Utf8Line::Start(uint8_t byte, std::string& to_door) {
  if (byte < 0x80) {
    to_door.push_back(static_cast<char>(byte));
    return;
  }
  length_ = 1;
  if ((byte & 0xE0) == 0xC0) {
    code_point_ = byte & 0x1Fu;
    remaining_ = 1;
  } else if ((byte & 0xF0) == 0xE0) {
    code_point_ = byte & 0x0Fu;
    remaining_ = 2;
  } else if ((byte & 0xF8) == 0xF0) {
    code_point_ = byte & 0x07u;
    remaining_ = 3;
  }
  // A continuation byte without its start, or a byte UTF-8 never uses: dropped.
}

}  // namespace quelm::platform
