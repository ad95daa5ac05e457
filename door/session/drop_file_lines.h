// How the BBS's text drop files (DOOR32.SYS, DORINFO1.DEF) are split into
// lines: CR LF, LF and CR each end a line, ^Z ends the file, and text after
// the last line end is a last line of its own. The door's readers and the
// drop-file inspector all split through this, so they never disagree about
// which line a field is on.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace quelm {

// One line: where it starts in the file, and its length without the line end.
struct DropFileLine {
  size_t offset = 0;
  size_t length = 0;
};

// Follows a file as it comes (a FIFO a block at a time, or all of it at
// once), up to its first `most` lines; each byte is looked at once.
class DropFileLineSplitter {
 public:
  explicit DropFileLineSplitter(size_t most) : most_(most) {}
  // Reads on through the file so far: each call the same file, as far as it
  // has come.
  void Scan(std::string_view so_far);
  // True once `most` lines have ended, or the file has (^Z).
  bool Complete() const { return end_of_file_ || ended_.size() >= most_; }
  // The lines so far, a last one without its end included.
  std::vector<DropFileLine> Lines() const;
  // Where what the lines took ends: past the last line end, or at the end
  // of a last line without one.
  size_t End() const;

 private:
  size_t most_;
  std::vector<DropFileLine> ended_;
  size_t at_ = 0;
  size_t start_ = 0;
  bool after_cr_ = false;
  bool end_of_file_ = false;
};

// The first `most` lines of a whole file, as text.
std::vector<std::string_view> DropFileTextLines(std::string_view bytes, size_t most);

}  // namespace quelm
