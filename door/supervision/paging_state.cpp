#include "door/supervision/paging_state.h"

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "door/core/door_state.h"
#include "door/core/ra_config.h"
#include "door/core/utilities.h"
#include "door/terminal/key_input.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/file_errors.h"
#include "platform/runtime.h"

namespace quelm {

namespace {

constexpr std::string_view kPagingStateFile = "PageStat.RA";
// A text line holds at most a CountedString's 255 characters.
constexpr size_t kLineLength = 255;
// Another node reading the file holds it for an instant; writing is tried
// again for about half a second before the conflict counts as a failure.
constexpr int kWriteAttempts = 10;
constexpr uint16_t kRetryMilliseconds = 55;

// A line ends at CR or LF, and the text at Ctrl-Z, DOS's end-of-file mark.
constexpr std::string_view kLineEnds("\r\n\x1a", 3);

std::string PagingStatePath() { return DoorSettings().SystemDir + std::string(kPagingStateFile); }

// The first line of the file.
std::optional<std::string> ReadFirstLine() {
  platform::DosFile file;
  if (file.Open(PagingStatePath(), platform::file_mode::kReadDenyWrite) != platform::kNoError) return std::nullopt;
  char buffer[kLineLength];
  size_t count = 0;
  if (file.Read(buffer, sizeof buffer, &count) != platform::kNoError) return std::nullopt;
  const std::string_view text(buffer, count);
  return std::string(text.substr(0, text.find_first_of(kLineEnds)));
}

// A whole line that is a signed decimal number, blanks around it allowed.
std::optional<int32_t> DecimalValue(std::string_view line) {
  const std::string text = Trim(line);
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '+') return std::nullopt;
  int32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Creates the file with exclusive access, trying again while another
// opener holds it.
platform::DosFile CreatePagingStateFile() {
  platform::DosFile file;
  int error = platform::kNoError;
  for (int attempt = 1; attempt <= kWriteAttempts; ++attempt) {
    error = file.Create(PagingStatePath(), platform::file_mode::kWriteDenyAll);
    if (error != platform::kAccessDenied) break;
    if (attempt < kWriteAttempts) DoorDelay(kRetryMilliseconds);
  }
  platform::FailOnError(error, QUELM_HERE);
  return file;
}

// HH:MM texts of equal length compare like the times they show.
bool WithinPagingHours(const std::string& now, const std::string& start, const std::string& end) {
  if (start < end) return now > start && now < end;
  // The hours run over midnight (or start and end are the same).
  return now > start || now < end;
}

}  // namespace

PagingState ReadPagingState() {
  const std::optional<std::string> line = ReadFirstLine();
  if (!line) return paging_state::kPagingHours;
  const std::optional<int32_t> value = DecimalValue(*line);
  return value ? static_cast<PagingState>(*value) : paging_state::kPagingHours;
}

void WritePagingState(PagingState state) {
  platform::DosFile file = CreatePagingStateFile();
  const std::string text = NumberText(state) + "\r\n";
  WriteOrFail(file, text, QUELM_HERE);
  CloseOrFail(file, QUELM_HERE);
}

bool PagingAllowed() {
  const int weekday = platform::TheClock().Now().day_of_week;
  const PagingState state = ReadPagingState();
  if (state == paging_state::kOff) return false;
  if (state == paging_state::kOn) return true;
  // Any other number is taken as the paging hours, as a missing file is.
  const ConfigRaImage& config = ConfigImage();
  return WithinPagingHours(TimeText(false, false), config.PagingStart(weekday), config.PagingEnd(weekday));
}

}  // namespace quelm
