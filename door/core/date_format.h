// Fixed-width pictures of stored values: a "MM-DD-YY" date in one of the
// BBS's four date formats, and a flag byte as eight flag places.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quelm {

// The date formats, as the caller's record numbers them.
namespace date_format {
constexpr uint8_t kUsersOwn = 0;  // the caller's DateFormat
constexpr uint8_t kDayMonthYear = 1;
constexpr uint8_t kMonthDayYear = 2;
constexpr uint8_t kYearMonthDay = 3;
constexpr uint8_t kDayMonthNameYear = 4;  // also for every number not listed
}  // namespace date_format

// The text a date outside its ranges gives; as wide as a formatted date.
inline constexpr std::string_view kInvalidDate = "Invalid  ";

// Formats the first 8 characters of a "MM-DD-YY" date. Dates in the numeric
// formats carry a trailing space so that every result is 9 characters wide
// with the default month names.
std::string FormatDate(std::string_view date, uint8_t format);
// The same for a date used as data (the log, the status line), whose text
// never passes the inline codes: the month names without their colour codes.
std::string FormatDateAsData(std::string_view date, uint8_t format);

// Eight places, flag 1 (bit 0) first: "X" for a set flag, "-" for a clear one.
std::string FlagString(uint8_t flags);

}  // namespace quelm
