#include "door/supervision/node_messages.h"

#include <array>

#include "door/core/door_state.h"
#include "door/core/ra_config.h"
#include "door/core/record_file.h"
#include "door/core/utilities.h"
#include "door/terminal/key_input.h"
#include "door/terminal/output_device.h"
#include "door/terminal/screen.h"
#include "platform/dos_files.h"
#include "platform/key_codes.h"

namespace quelm {

namespace {

namespace file_mode = platform::file_mode;

constexpr char kWaitForEnter = '\x01';
// A DOS text file may end with Ctrl-Z; nothing after it is text.
constexpr char kEndOfText = static_cast<char>(platform::ascii::kSubstitute);
// A message line is a CountedString: the rest of a longer line is lost.
constexpr size_t kMaxLineLength = 255;
// A message is a few lines: one disk sector's read usually takes it whole.
constexpr size_t kReadBlock = 512;

// Shows one line: the text between the Ctrl-A marks is the other user's and
// goes out as caller text; each mark waits for Enter.
void ShowLine(std::string_view line) {
  for (;;) {
    const size_t mark = line.find(kWaitForEnter);
    WriteCallerText(line.substr(0, mark));
    if (mark == std::string_view::npos) break;
    while (WaitForKeyIn("\r") != '\r') {
    }
    line.remove_prefix(mark + 1);
  }
  WriteLine();
}

// Shows the open message line by line; a read that fails ends it there, as
// the end of the file would.
void ShowMessage(platform::DosFile& file) {
  std::string line;
  bool after_carriage_return = false;
  std::array<char, kReadBlock> block{};
  for (;;) {
    size_t count = 0;
    if (file.Read(block.data(), block.size(), &count) != platform::kNoError || count == 0) break;
    for (size_t i = 0; i < count; ++i) {
      const char c = block[i];
      if (c == kEndOfText) {
        if (!line.empty()) ShowLine(line);
        return;
      }
      if (c == '\n' && after_carriage_return) {
        after_carriage_return = false;
        continue;
      }
      after_carriage_return = c == '\r';
      if (c == '\r' || c == '\n') {
        ShowLine(line);
        line.clear();
        continue;
      }
      if (line.size() < kMaxLineLength) line.push_back(c);
    }
  }
  if (!line.empty()) ShowLine(line);
}

}  // namespace

std::string NodeMessagePath() {
  const std::string configured = ConfigImage().NodeMessageDirectory();
  const std::string directory = Trim(configured).empty() ? Door().SystemDir : CompleteDirectory(configured);
  return directory + "NODE" + NumberText(Door().NodeNumber) + ".RA";
}

void ShowNodeMessages() {
  // The clear after a message calls here again; so may a clear made while
  // the message is shown (a sysop key during its pause). Neither shows it
  // a second time.
  static bool showing = false;
  if (showing || ConfigImage().MultiLine() == 0) return;
  const std::string path = NodeMessagePath();
  platform::DosFile file;
  if (file.Open(path, file_mode::kReadDenyNone) != platform::kNoError) return;
  showing = true;
  struct ShowingEnd {
    ~ShowingEnd() { showing = false; }
  } end;
  ShowMessage(file);
  file.Close();
  platform::DeleteFile(path);
  ClearScreen();
}

}  // namespace quelm
