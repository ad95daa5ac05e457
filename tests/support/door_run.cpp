/*
 * Reads the wall's menu off screen dumps and splits the door's log and clock into forms a test can
 * compare.
 */
#include "support/door_run.h"

namespace quelm::test {

bool RowShows(const ScreenDump& dump, int row, std::string_view text) {
  return dump.RowText(row).find(text) != std::string::npos;
}

bool ScreenShows(const ScreenDump& dump, std::string_view text) {
  std::string all;
  // Rows are joined with nothing between them, so text that wraps at column 80 is still found.
  for (int row = 1; row <= 25; ++row) all += dump.RowText(row);
  return all.find(text) != std::string::npos;
}

bool MenuShown(const ScreenDump& dump) { return RowShows(dump, kMenuRow, "EXIT"); }

bool ExitChosenOn(const ScreenDump& dump, int row) {
  // The label alone does not tell whether the button is chosen; the colour at column 43 does.
  return RowShows(dump, row, kExitButton) && dump.At(43, row).attribute == kHighlighted;
}

bool ExitChosen(const ScreenDump& dump) { return ExitChosenOn(dump, kMenuRow); }

bool NewLineChosen(const ScreenDump& dump) {
  return RowShows(dump, kMenuRow, kNewLineButton) && dump.At(17, kMenuRow).attribute == kHighlighted;
}

std::vector<std::string> LogLines(const std::string& log) {
  std::vector<std::string> lines;
  // A log of "a", CR LF, "b" gives two entries, the last without CR LF. A log that ends in CR LF
  // adds no empty entry, and an empty log gives none.
  for (size_t start = 0; start < log.size();) {
    const size_t end = log.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(log.substr(start));
      break;
    }
    lines.push_back(log.substr(start, end + 2 - start));
    start = end + 2;
  }
  return lines;
}

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

std::string ClockText() {
  const std::tm local = LocalNow();
  char text[8];
  std::strftime(text, sizeof text, "%H:%M", &local);
  return text;
}

}  // namespace quelm::test
