#include "platform/utf8_line.h"

#include <algorithm>
#include <array>
#include <bit>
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

}  // namespace

void Utf8Line::Encode(std::string_view cp437, std::string& to_caller) {
  // The glyphs in slots of four, constant data: a table built at the first
  // call would be one more page written in every door.
  const std::array<Utf8Glyph, 256>& glyphs = Cp437Utf8Glyphs();
  // Room for the longest form, written in place and cut to what it took:
  // a screen of glyphs costs no append per byte. One byte more, so that a
  // glyph's whole slot of four can be stored at once, its length too (the
  // next byte overwrites it).
  const size_t start = to_caller.size();
  to_caller.resize(start + cp437.size() * kMaxEncodedLength + 1);
  char* out = to_caller.data() + start;
  const char* in = cp437.data();
  const char* const end = in + cp437.size();
  const auto glyph_out = [&out, &glyphs](uint8_t byte) {
    const Utf8Glyph& glyph = glyphs[byte];
    static_assert(sizeof(Utf8Glyph) == 4);
    std::memcpy(out, &glyph, sizeof glyph);
    out += glyph.length;
  };
  // Each byte still to come has room for its longest form, so while eight
  // are left a word of eight fits: it is copied whole, and only its bytes
  // before the first glyph count. The glyphs then go one by one.
  constexpr size_t kWord = 8;
  while (static_cast<size_t>(end - in) >= kWord) {
    std::memcpy(out, in, kWord);
    const uint64_t high = byte_scan::LoadWord(in) & byte_scan::kHighBits;
    if (high == 0) {
      in += kWord;
      out += kWord;
      continue;
    }
    const auto ascii = static_cast<size_t>(std::countr_zero(high)) / 8;
    in += ascii;
    out += ascii;
    do {
      glyph_out(static_cast<uint8_t>(*in++));
    } while (in < end && static_cast<uint8_t>(*in) >= 0x80);
  }
  for (; in < end; ++in) {
    const auto byte = static_cast<uint8_t>(*in);
    if (byte < 0x80) {
      *out++ = static_cast<char>(byte);
    } else {
      glyph_out(byte);
    }
  }
  to_caller.resize(static_cast<size_t>(out - to_caller.data()));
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
