// Binary records of the BBS's files (EXITINFO.BBS, CONFIG.RA, USERON.BBS ...)
// as byte images with typed accessors at named offsets. Integers are
// little-endian. A CountedString[n] field takes n + 1 bytes: a length byte,
// then n character places whose bytes beyond the length mean nothing but are
// carried as they are.
//
// Policy for offsets outside the image: a read gives 0 (or the empty text),
// a write does nothing. Named offsets are constants checked by the tests;
// only computed offsets (a weekday, a macro number) can fall outside.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quelm {

namespace record {

inline bool Fits(std::span<const uint8_t> image, size_t offset, size_t width) {
  return offset <= image.size() && width <= image.size() - offset;
}

inline uint8_t U8(std::span<const uint8_t> image, size_t offset) {
  return Fits(image, offset, 1) ? image[offset] : 0;
}
inline uint16_t U16(std::span<const uint8_t> image, size_t offset) {
  if (!Fits(image, offset, 2)) return 0;
  return static_cast<uint16_t>(image[offset] | image[offset + 1] << 8);
}
inline uint32_t U32(std::span<const uint8_t> image, size_t offset) {
  if (!Fits(image, offset, 4)) return 0;
  return static_cast<uint32_t>(image[offset]) | static_cast<uint32_t>(image[offset + 1]) << 8 |
         static_cast<uint32_t>(image[offset + 2]) << 16 | static_cast<uint32_t>(image[offset + 3]) << 24;
}
inline int8_t S8(std::span<const uint8_t> image, size_t offset) { return static_cast<int8_t>(U8(image, offset)); }
inline int16_t S16(std::span<const uint8_t> image, size_t offset) { return static_cast<int16_t>(U16(image, offset)); }
inline int32_t S32(std::span<const uint8_t> image, size_t offset) { return static_cast<int32_t>(U32(image, offset)); }

inline void SetU8(std::span<uint8_t> image, size_t offset, uint8_t value) {
  if (Fits(image, offset, 1)) image[offset] = value;
}
inline void SetU16(std::span<uint8_t> image, size_t offset, uint16_t value) {
  if (!Fits(image, offset, 2)) return;
  image[offset] = static_cast<uint8_t>(value);
  image[offset + 1] = static_cast<uint8_t>(value >> 8);
}
inline void SetU32(std::span<uint8_t> image, size_t offset, uint32_t value) {
  if (!Fits(image, offset, 4)) return;
  for (size_t i = 0; i < 4; ++i) image[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}
inline void SetS8(std::span<uint8_t> image, size_t offset, int8_t value) {
  SetU8(image, offset, static_cast<uint8_t>(value));
}
inline void SetS16(std::span<uint8_t> image, size_t offset, int16_t value) {
  SetU16(image, offset, static_cast<uint16_t>(value));
}
inline void SetS32(std::span<uint8_t> image, size_t offset, int32_t value) {
  SetU32(image, offset, static_cast<uint32_t>(value));
}

// A CountedString[capacity]: at most capacity characters, whatever the
// length byte claims.
inline std::string Text(std::span<const uint8_t> image, size_t offset, size_t capacity) {
  if (!Fits(image, offset, capacity + 1)) return {};
  const size_t length = std::min<size_t>(image[offset], capacity);
  std::string text(length, '\0');
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>(image[offset + 1 + i]);
  return text;
}
// Writes the length byte and the text cut to capacity; the places beyond
// the text keep their bytes, so writing a field's own value changes nothing.
inline void SetText(std::span<uint8_t> image, size_t offset, size_t capacity, std::string_view text) {
  if (!Fits(image, offset, capacity + 1)) return;
  const size_t length = std::min(text.size(), capacity);
  image[offset] = static_cast<uint8_t>(length);
  for (size_t i = 0; i < length; ++i) image[offset + 1 + i] = static_cast<uint8_t>(text[i]);
}

// Raw bytes: a copy of [offset, offset + width), zeros where it runs out.
inline std::string Bytes(std::span<const uint8_t> image, size_t offset, size_t width) {
  std::string bytes(width, '\0');
  for (size_t i = 0; i < width; ++i) bytes[i] = static_cast<char>(U8(image, offset + i));
  return bytes;
}
inline void SetBytes(std::span<uint8_t> image, size_t offset, std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) SetU8(image, offset + i, static_cast<uint8_t>(bytes[i]));
}

}  // namespace record

// A fixed-size record image with the accessors above as members. Records of
// the BBS's files derive from it and name their fields.
template <size_t N>
class ByteImage {
 public:
  static constexpr size_t kSize = N;

  std::array<uint8_t, N>& bytes() { return bytes_; }
  const std::array<uint8_t, N>& bytes() const { return bytes_; }
  void Clear() { bytes_.fill(0); }
  bool operator==(const ByteImage&) const = default;

  uint8_t U8(size_t offset) const { return record::U8(bytes_, offset); }
  uint16_t U16(size_t offset) const { return record::U16(bytes_, offset); }
  uint32_t U32(size_t offset) const { return record::U32(bytes_, offset); }
  int8_t S8(size_t offset) const { return record::S8(bytes_, offset); }
  int16_t S16(size_t offset) const { return record::S16(bytes_, offset); }
  int32_t S32(size_t offset) const { return record::S32(bytes_, offset); }
  std::string Text(size_t offset, size_t capacity) const { return record::Text(bytes_, offset, capacity); }
  std::string Bytes(size_t offset, size_t width) const { return record::Bytes(bytes_, offset, width); }

  void SetU8(size_t offset, uint8_t value) { record::SetU8(bytes_, offset, value); }
  void SetU16(size_t offset, uint16_t value) { record::SetU16(bytes_, offset, value); }
  void SetU32(size_t offset, uint32_t value) { record::SetU32(bytes_, offset, value); }
  void SetS8(size_t offset, int8_t value) { record::SetS8(bytes_, offset, value); }
  void SetS16(size_t offset, int16_t value) { record::SetS16(bytes_, offset, value); }
  void SetS32(size_t offset, int32_t value) { record::SetS32(bytes_, offset, value); }
  void SetText(size_t offset, size_t capacity, std::string_view text) {
    record::SetText(bytes_, offset, capacity, text);
  }
  void SetBytes(size_t offset, std::string_view bytes) { record::SetBytes(bytes_, offset, bytes); }

 private:
  std::array<uint8_t, N> bytes_{};
};

}  // namespace quelm
