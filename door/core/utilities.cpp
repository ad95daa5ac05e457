/*
 * Builds and reads the short texts the door works with: padded fields, trimmed and upper-cased
 * names, directory names, dates, decimal and hex numbers. The text routines take views and return
 * new strings, so the argument is never changed. Decimal text that can't be read gives 0 instead
 * of an error. WriteAt stands apart, putting characters straight into the local screen.
 */
#include "door/core/utilities.h"

#include <algorithm>
#include <charconv>

#include "platform/clock.h"
#include "platform/local_screen.h"
#include "platform/runtime.h"

namespace quelm {

namespace {

// A CountedString holds at most 255 characters.
constexpr size_t kMaxStringLength = 255;
// WriteAt past the last row is the run time's range-check error.
constexpr int kRangeCheckError = 255;

// Keeps the last two digits: 7 gives "07" and 123 gives "23". n must not be negative.
std::string TwoDigits(int n) {
  return std::string{static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
}

}  // namespace

std::string NumberText(int32_t n) {
  // Zero and negative numbers give "0"; the loop below would leave the string empty for them.
  if (n <= 0) return "0";
  std::string digits;
  while (n > 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + n % 10));
    n /= 10;
  }
  return digits;
}

std::string CharString(char c, uint8_t count) { return std::string(count, c); }

// Text longer than the width is kept whole up to the 255-character limit, not cut to the width.
// "42" with width 5 and fill '0' gives "00042".
std::string PadLeft(std::string_view s, uint8_t width, char fill) {
  std::string result(s.substr(0, kMaxStringLength));
  if (result.size() < width) result.insert(0, width - result.size(), fill);
  return result;
}

std::string PadLeftSpaces(std::string_view s, uint8_t width) { return PadLeft(s, width, ' '); }

std::string PadRight(std::string_view s, uint8_t width, char fill) {
  std::string result(s.substr(0, kMaxStringLength));
  if (result.size() < width) result.append(width - result.size(), fill);
  return result;
}

std::string PadRightSpaces(std::string_view s, uint8_t width) { return PadRight(s, width, ' '); }

void WriteAt(uint8_t column, uint8_t row, std::string_view s) {
  if (row >= platform::kScreenRows) platform::RunError(kRangeCheckError, QUELM_HERE);
  if (column >= platform::kScreenColumns) return;
  // The column check above keeps this subtraction from going below zero. Text is cut at the right
  // edge and never wraps to the next row.
  s = s.substr(0, std::min<size_t>(s.size(), platform::kScreenColumns - column));
  platform::LocalScreen& screen = platform::Screen();
  const uint8_t attribute = screen.attribute();
  for (size_t i = 0; i < s.size(); ++i) {
    // The arguments count from 0 and the screen's cells from 1, hence the two additions.
    screen.At(column + 1 + static_cast<int>(i), row + 1) = platform::Cell{static_cast<uint8_t>(s[i]), attribute};
  }
}

std::string DateText() {
  const platform::DateTime now = platform::TheClock().Now();
  return TwoDigits(now.month) + "-" + TwoDigits(now.day) + "-" + TwoDigits(now.year % 100);
}

std::string TimeText(bool seconds, bool hundredths) {
  const platform::DateTime now = platform::TheClock().Now();
  std::string text = TwoDigits(now.hour) + ":" + TwoDigits(now.minute);
  if (seconds) text += ":" + TwoDigits(now.second);
  if (hundredths) text += "." + TwoDigits(now.hundredths);
  return text;
}

char LastChar(std::string_view s) { return s.empty() ? '\0' : s.back(); }

bool IsBlank(char c) {
  // char may be signed, and 255 would then read as -1 and never match.
  const auto byte = static_cast<uint8_t>(c);
  return byte == 0 || byte == 9 || byte == 32 || byte == 255;
}

std::string TrimLeft(std::string_view s) {
  size_t start = 0;
  while (start < s.size() && IsBlank(s[start])) ++start;
  return std::string(s.substr(start));
}

std::string TrimRight(std::string_view s) {
  size_t end = s.size();
  while (end > 0 && IsBlank(s[end - 1])) --end;
  return std::string(s.substr(0, end));
}

std::string Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

std::string DirectoryName(std::string_view s) {
  // Blank input stays empty, so it doesn't turn into the root directory. "C:" stays as it is,
  // "C:\BBS" gains a backslash, and a name already 255 characters long gains none.
  std::string name = Trim(s);
  // A host path written with slashes ends in its own separator.
  if (!name.empty() && name.back() != ':' && name.back() != '\\' && name.back() != '/' &&
      name.size() < kMaxStringLength) {
    name.push_back('\\');
  }
  return name;
}

char UpCaseChar(char c) {
  const auto byte = static_cast<uint8_t>(c);
  if (byte >= 'a' && byte <= 'z') return static_cast<char>(byte - 32);
  // The letters above 127 have no fixed distance to their capitals, so each pair is listed; a byte
  // without a pair comes back unchanged.
  switch (byte) {
    case 129: return static_cast<char>(154);
    case 130: return static_cast<char>(144);
    case 132: return static_cast<char>(142);
    case 134: return static_cast<char>(143);
    case 135: return static_cast<char>(128);
    case 145: return static_cast<char>(146);
    case 148: return static_cast<char>(153);
    case 164: return static_cast<char>(165);
    default: return c;
  }
}

std::string UpCaseText(std::string_view s) {
  std::string result(s);
  for (char& c : result) c = UpCaseChar(c);
  return result;
}

int32_t NumberValue(std::string_view s) {
  const std::string text = Trim(s);
  std::string_view digits = text;
  // from_chars takes a '-' but no '+', so the plus is removed first. Without the check below,
  // "+-5" would pass as -5.
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && digits.front() == '-') return 0;  // one sign only
  }
  int32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Text after the number or a value outside 32 bits gives 0, so "12x" is not read as 12.
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) return 0;
  return value;
}

int16_t IntegerValue(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int16_t value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (s.empty() || error != std::errc{} || end != s.data() + s.size()) return 0;
  return value;
}

std::string HexByte(uint8_t b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string{kDigits[b >> 4], kDigits[b & 0x0F]};
}

uint8_t HexValue(std::string_view s) {
  uint8_t value = 0;
  for (char c : UpCaseText(s)) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    // Characters that are no hex digit are skipped, and only the low 8 bits are kept: "1FF" goes
    // through 1 and 31 to 511, stored as 255.
    if (digit >= 0) value = static_cast<uint8_t>(value * 16 + digit);
  }
  return value;
}

}  // namespace quelm
