// Binary records of the BBS's files (EXITINFO.BBS, CONFIG.RA, USERON.BBS ...)
// as byte images with typed accessors at named offsets. Integers are
// little-endian. A CountedString[n] field takes n + 1 bytes: a length byte,
// then n character places whose bytes beyond the length mean nothing but are
// carried as they are.
//
// Policy for offsets outside the image: a read gives 0 (or the empty text),
// a write does nothing. Each record names its fields once, as descriptors
// (record::Field: name, offset, kind) in a list whose layout is checked when
// the program is compiled; only an element index (a weekday, a macro number)
// can fall outside.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "door/core/packed_text.h"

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

// What a field holds, which decides how many bytes it takes and how it is
// read: little-endian integers, a byte that is a flag (0 = false) or a
// character, a CountedString, or raw bytes.
enum class Kind : uint8_t { kU8, kS8, kU16, kS16, kU32, kS32, kFlag, kChar, kText, kBytes };

// One field of a record: its name (as the drop-file inspector prints it),
// where it starts, what it holds and, for kText and kBytes, its capacity. A
// field of count elements stride bytes apart (a time per weekday, a macro
// per number) is one descriptor. The name is held in place: the
// descriptors are constants, and a pointer in them would be relocated, and
// so written, in every door at its start.
struct Field {
  using Name = FixedText<23>;
  Name name;
  size_t offset = 0;
  Kind kind = Kind::kU8;
  size_t capacity = 0;
  size_t count = 1;
  size_t stride = 0;

  constexpr size_t ElementWidth() const {
    switch (kind) {
      case Kind::kU16:
      case Kind::kS16:
        return 2;
      case Kind::kU32:
      case Kind::kS32:
        return 4;
      case Kind::kText:
        return capacity + 1;
      case Kind::kBytes:
        return capacity;
      default:
        return 1;
    }
  }
  constexpr size_t Width() const { return count <= 1 ? ElementWidth() : stride * (count - 1) + ElementWidth(); }
  constexpr size_t End() const { return offset + Width(); }
  // Where element index starts; an index past the last element points past
  // every image, so it reads as 0 and is never written.
  constexpr size_t ElementOffset(size_t index) const {
    return index < count ? offset + stride * index : std::numeric_limits<size_t>::max();
  }
};

// The element index of a number that may be negative (a weekday, a macro
// number minus one): a negative one is past the last element.
constexpr size_t Element(int index) {
  return index < 0 ? std::numeric_limits<size_t>::max() : static_cast<size_t>(index);
}

// A descriptor whose accessors give and take the C++ type of its kind.
template <Kind K>
struct TypedField : Field {
  constexpr TypedField(Field::Name field_name, size_t at) : Field{field_name, at, K} {}
  // Elements of one kind, apart bytes from one start to the next.
  constexpr TypedField(Field::Name field_name, size_t at, size_t elements, size_t apart)
      : Field{field_name, at, K, 0, elements, apart} {}
};
template <>
struct TypedField<Kind::kText> : Field {
  constexpr TypedField(Field::Name field_name, size_t at, size_t characters)
      : Field{field_name, at, Kind::kText, characters} {}
  constexpr TypedField(Field::Name field_name, size_t at, size_t characters, size_t elements, size_t apart)
      : Field{field_name, at, Kind::kText, characters, elements, apart} {}
};
template <>
struct TypedField<Kind::kBytes> : Field {
  constexpr TypedField(Field::Name field_name, size_t at, size_t width) : Field{field_name, at, Kind::kBytes, width} {}
};

using U8Field = TypedField<Kind::kU8>;
using S8Field = TypedField<Kind::kS8>;
using U16Field = TypedField<Kind::kU16>;
using S16Field = TypedField<Kind::kS16>;
using U32Field = TypedField<Kind::kU32>;
using S32Field = TypedField<Kind::kS32>;
using FlagField = TypedField<Kind::kFlag>;
using CharField = TypedField<Kind::kChar>;
using TextField = TypedField<Kind::kText>;
using BytesField = TypedField<Kind::kBytes>;

// The C++ type a field of each kind gives, and the type its setter takes.
template <Kind K> struct ValueType { using Type = std::string; using Argument = std::string_view; };
template <> struct ValueType<Kind::kU8> { using Type = uint8_t; using Argument = uint8_t; };
template <> struct ValueType<Kind::kS8> { using Type = int8_t; using Argument = int8_t; };
template <> struct ValueType<Kind::kU16> { using Type = uint16_t; using Argument = uint16_t; };
template <> struct ValueType<Kind::kS16> { using Type = int16_t; using Argument = int16_t; };
template <> struct ValueType<Kind::kU32> { using Type = uint32_t; using Argument = uint32_t; };
template <> struct ValueType<Kind::kS32> { using Type = int32_t; using Argument = int32_t; };
template <> struct ValueType<Kind::kFlag> { using Type = bool; using Argument = bool; };
template <> struct ValueType<Kind::kChar> { using Type = char; using Argument = char; };
template <Kind K>
using ValueOf = typename ValueType<K>::Type;
template <Kind K>
using ArgumentOf = typename ValueType<K>::Argument;

template <Kind K>
ValueOf<K> Get(std::span<const uint8_t> image, const TypedField<K>& field, size_t index = 0) {
  const size_t at = field.ElementOffset(index);
  if constexpr (K == Kind::kU8) return U8(image, at);
  if constexpr (K == Kind::kS8) return S8(image, at);
  if constexpr (K == Kind::kU16) return U16(image, at);
  if constexpr (K == Kind::kS16) return S16(image, at);
  if constexpr (K == Kind::kU32) return U32(image, at);
  if constexpr (K == Kind::kS32) return S32(image, at);
  if constexpr (K == Kind::kFlag) return U8(image, at) != 0;
  if constexpr (K == Kind::kChar) return static_cast<char>(U8(image, at));
  if constexpr (K == Kind::kText) return Text(image, at, field.capacity);
  if constexpr (K == Kind::kBytes) return Bytes(image, at, field.capacity);
}

// A flag keeps its byte when the value does not change, so a BBS's own
// "true" other than 1 is handed back as it came. Raw bytes past the field's
// width are not written.
template <Kind K>
void Set(std::span<uint8_t> image, const TypedField<K>& field, ArgumentOf<K> value, size_t index = 0) {
  const size_t at = field.ElementOffset(index);
  if constexpr (K == Kind::kU8) SetU8(image, at, value);
  if constexpr (K == Kind::kS8) SetS8(image, at, value);
  if constexpr (K == Kind::kU16) SetU16(image, at, value);
  if constexpr (K == Kind::kS16) SetS16(image, at, value);
  if constexpr (K == Kind::kU32) SetU32(image, at, value);
  if constexpr (K == Kind::kS32) SetS32(image, at, value);
  if constexpr (K == Kind::kFlag) {
    if ((U8(image, at) != 0) != value) SetU8(image, at, value ? 1 : 0);
  }
  if constexpr (K == Kind::kChar) SetU8(image, at, static_cast<uint8_t>(value));
  if constexpr (K == Kind::kText) SetText(image, at, field.capacity, value);
  if constexpr (K == Kind::kBytes) SetBytes(image, at, value.substr(0, field.capacity));
}

// The layout check of a record's field list: the position of the first field
// that starts before the previous one ends (out of order or overlapping),
// has no width, or runs past the record; kSoundLayout when there is none.
inline constexpr size_t kSoundLayout = std::numeric_limits<size_t>::max();
constexpr size_t FirstBadField(std::span<const Field> fields, size_t record_size) {
  size_t previous_end = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    const Field& field = fields[i];
    const bool elements_apart = field.count <= 1 || field.stride >= field.ElementWidth();
    if (field.ElementWidth() == 0 || !elements_apart || field.offset < previous_end || field.End() > record_size) {
      return i;
    }
    previous_end = field.End();
  }
  return kSoundLayout;
}

// Instantiated with FirstBadField's answer, so that a wrong layout stops the
// build with the record and the field's position in kFields in the message
// (LayoutCheck<3>: the fourth field), instead of corrupting the record that
// the door writes back.
template <size_t BadField>
struct LayoutCheck {
  static_assert(BadField == kSoundLayout,
                "a record field starts before the previous one ends, has no width, or runs past the record");
  static constexpr bool kSound = true;
};
// Each record checks itself right after its class: static_assert(record::LayoutIsSound<R>()).
template <typename Record>
constexpr bool LayoutIsSound() {
  return LayoutCheck<FirstBadField(Record::kFields, Record::kSize)>::kSound;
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

  // A named field (element index for fields of several elements).
  template <record::Kind K>
  record::ValueOf<K> Get(const record::TypedField<K>& field, size_t index = 0) const {
    return record::Get(std::span<const uint8_t>(bytes_), field, index);
  }
  template <record::Kind K>
  void Set(const record::TypedField<K>& field, std::type_identity_t<record::ArgumentOf<K>> value, size_t index = 0) {
    record::Set(std::span<uint8_t>(bytes_), field, value, index);
  }

 private:
  std::array<uint8_t, N> bytes_{};
};

}  // namespace quelm
