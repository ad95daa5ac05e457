/*
 * Splits text that may arrive in pieces, each scan resuming at the byte where the last stopped.
 * Lines are kept as offsets, which stay valid when the caller's growing buffer moves.
 */
#include "door/session/drop_file_lines.h"

namespace quelm {

void DropFileLineSplitter::Scan(std::string_view so_far) {
  for (; at_ < so_far.size(); ++at_) {
    const char c = so_far[at_];
    // The LF of a CR LF belongs to the line the CR ended, even the last.
    if (after_cr_) {
      // Kept between calls, so a CR LF split across two blocks still ends one line.
      after_cr_ = false;
      if (c == '\n') {
        start_ = at_ + 1;
        continue;
      }
    }
    if (Complete()) return;
    if (c == '\x1a') {
      end_of_file_ = true;
      return;
    }
    if (c == '\r' || c == '\n') {
      ended_.push_back({start_, at_ - start_});
      start_ = at_ + 1;
      after_cr_ = c == '\r';
    }
  }
}

std::vector<DropFileLine> DropFileLineSplitter::Lines() const {
  std::vector<DropFileLine> lines = ended_;
  // After ^Z, at_ rests on it, so "AB^Z" gives length 2.
  if (lines.size() < most_ && at_ > start_) lines.push_back({start_, at_ - start_});
  return lines;
}

size_t DropFileLineSplitter::End() const { return ended_.size() < most_ ? at_ : start_; }

std::vector<std::string_view> DropFileTextLines(std::string_view bytes, size_t most) {
  DropFileLineSplitter splitter(most);
  splitter.Scan(bytes);
  std::vector<std::string_view> lines;
  // The views point into bytes, which must outlive them.
  for (const DropFileLine& line : splitter.Lines()) lines.push_back(bytes.substr(line.offset, line.length));
  return lines;
}

}  // namespace quelm
