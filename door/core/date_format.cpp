/*
 * Turns stored dates and flag bytes into text for display. Both date functions run the same
 * template and differ only in where the month name comes from: GetPrompt or PlainPrompt. The date
 * is cut into pieces by position and checked for range before a format is chosen, so a bad date
 * gives kInvalidDate in every format.
 */
#include "door/core/date_format.h"

#include "door/core/exit_info.h"
#include "door/core/language.h"
#include "door/core/utilities.h"

namespace quelm {

namespace {

// A stored date is "MM-DD-YY"; anything beyond is not part of it.
constexpr size_t kStoredDateLength = 8;
constexpr int kFlagCount = 8;

// Characters first .. first + count - 1 (1-based) of text, as far as it goes.
std::string_view Characters(std::string_view text, size_t first, size_t count) {
  // A date cut short gives an empty piece; substr would throw for a start beyond the end.
  if (first > text.size()) return {};
  return text.substr(first - 1, count);
}

uint8_t EffectiveFormat(uint8_t format) {
  if (format == date_format::kUsersOwn) format = ExitInfo().DateFormat();
  // Also checks what the caller's record gave: a 0 or a 9 there becomes 4, so the result is always
  // 1 to 4.
  if (format < date_format::kDayMonthYear || format > date_format::kDayMonthNameYear) {
    format = date_format::kDayMonthNameYear;
  }
  return format;
}

// The month names come from the language, through `month_name`.
template <typename MonthName>
std::string Formatted(std::string_view date, uint8_t format, MonthName month_name) {
  date = date.substr(0, kStoredDateLength);
  const std::string_view month_text = Characters(date, 1, 2);
  const std::string_view day_text = Characters(date, 4, 2);
  const std::string_view year_text = Characters(date, 7, 2);
  const int32_t month = NumberValue(month_text);
  const int32_t day = NumberValue(day_text);
  const int32_t year = NumberValue(year_text);
  // Only ranges are checked: "02-31-93" passes. The month's range also keeps the prompt number
  // below within twelve names.
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 0 || year > 99) {
    return std::string(kInvalidDate);
  }
  const auto joined = [](std::string_view a, std::string_view b, std::string_view c) {
    return std::string(a) + "-" + std::string(b) + "-" + std::string(c) + " ";
  };
  switch (EffectiveFormat(format)) {
    case date_format::kDayMonthYear:
      return joined(day_text, month_text, year_text);
    case date_format::kMonthDayYear:
      return joined(month_text, day_text, year_text);
    case date_format::kYearMonthDay:
      return joined(year_text, month_text, day_text);
    default: {
      // The separators come from the stored date itself: "DD-" and "-YY".
      const auto month_prompt = static_cast<PromptNumber>(prompt::kMonthNames + month);
      // Month 1 is the prompt after kMonthNames. "12-21-93" gives "21-", the name for month 12,
      // and "-93".
      return std::string(Characters(date, 4, 3)) + month_name(month_prompt) + std::string(Characters(date, 6, 3));
    }
  }
}

}  // namespace

std::string FormatDate(std::string_view date, uint8_t format) { return Formatted(date, format, GetPrompt); }

std::string FormatDateAsData(std::string_view date, uint8_t format) { return Formatted(date, format, PlainPrompt); }

std::string FlagString(uint8_t flags) {
  std::string picture;
  // Stops after the highest set bit: 5 gives "X-X", padded to "X-X-----", and 0 gives only the
  // padding.
  for (unsigned rest = flags; rest != 0; rest >>= 1) picture.push_back((rest & 1) != 0 ? 'X' : '-');
  return PadRight(picture, kFlagCount, '-');
}

}  // namespace quelm
