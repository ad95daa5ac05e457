// Texts for the program's constant tables that hold no pointers. The door
// is a position-independent program: every pointer in a constant table is
// relocated when it starts, which makes each page of such a table private,
// written memory in every running door. A table of the forms below stays in
// the read-only pages that all doors share.
//
// FixedText<N>: a short text held in place (a name, a line's label).
// PackTexts: a list of texts laid end to end in one array of characters,
// each found by where it starts; the list is written as texts and packed
// when the program is compiled.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <ostream>
#include <string_view>

namespace quelm {

template <size_t N>
class FixedText {
  static_assert(N <= std::numeric_limits<uint8_t>::max());

 public:
  static constexpr size_t npos = std::string_view::npos;

  constexpr FixedText() = default;
  // From a literal: one longer than N does not compile.
  template <size_t M>
  requires(M <= N + 1) consteval FixedText(const char (&text)[M]) : FixedText(std::string_view(text, M - 1)) {}
  // A text longer than N stops the compilation here.
  consteval explicit FixedText(std::string_view text) : size_(static_cast<uint8_t>(text.size())) {
    if (text.size() > N) throw "a text longer than its FixedText";
    for (size_t i = 0; i < text.size(); ++i) characters_[i] = text[i];
  }

  constexpr std::string_view view() const { return {characters_.data(), size_}; }
  constexpr operator std::string_view() const { return view(); }
  constexpr size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr size_t find(char c, size_t from = 0) const { return view().find(c, from); }
  constexpr std::string_view substr(size_t from, size_t count = npos) const { return view().substr(from, count); }

  friend constexpr bool operator==(const FixedText& a, std::string_view b) { return a.view() == b; }
  friend std::ostream& operator<<(std::ostream& out, const FixedText& text) { return out << text.view(); }

 private:
  std::array<char, N> characters_{};
  uint8_t size_ = 0;
};

template <size_t kCount, size_t kCharacters>
class PackedTexts {
 public:
  static constexpr size_t size() { return kCount; }
  constexpr std::string_view operator[](size_t i) const {
    return {characters_.data() + starts_[i], static_cast<size_t>(starts_[i + 1] - starts_[i])};
  }

  // Filled by PackTexts.
  std::array<char, kCharacters> characters_{};
  // Text i is characters_ from starts_[i] up to starts_[i + 1].
  std::array<uint16_t, kCount + 1> starts_{};
};

// The texts of a list packed: kList is a constant array (read only while
// compiling), kText gives an element's text (a member pointer, or the
// element itself by default).
template <const auto& kList, auto kText = std::identity{}>
consteval auto PackTexts() {
  constexpr size_t kCharacters = [] {
    size_t count = 0;
    for (const auto& element : kList) count += std::string_view(std::invoke(kText, element)).size();
    return count;
  }();
  static_assert(kCharacters <= std::numeric_limits<uint16_t>::max());
  PackedTexts<std::size(kList), kCharacters> packed;
  size_t at = 0;
  for (size_t i = 0; i < std::size(kList); ++i) {
    packed.starts_[i] = static_cast<uint16_t>(at);
    for (char c : std::string_view(std::invoke(kText, kList[i]))) packed.characters_[at++] = c;
  }
  packed.starts_[std::size(kList)] = static_cast<uint16_t>(at);
  return packed;
}

}  // namespace quelm
