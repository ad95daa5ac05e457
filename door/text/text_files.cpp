#include "door/text/text_files.h"

#include <algorithm>
#include <array>
#include <optional>

#include "door/core/door_log.h"
#include "door/core/door_state.h"
#include "door/core/exit_info.h"
#include "door/core/language.h"
#include "door/core/ra_config.h"
#include "door/core/record_file.h"
#include "door/core/utilities.h"
#include "door/supervision/sysop_keys.h"
#include "door/terminal/fossil.h"
#include "door/terminal/key_input.h"
#include "door/terminal/multitasker.h"
#include "door/terminal/output_device.h"
#include "door/terminal/screen.h"
#include "door/terminal/stop_keys.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/file_errors.h"
#include "platform/fossil_driver.h"
#include "platform/local_screen.h"

namespace quelm {

namespace {

namespace file_mode = platform::file_mode;

// The file is counted and written a block of 128 bytes at a time, each
// block one write request as the output device sees it. The blocks come
// from reads of many blocks at once, which the caller cannot tell apart
// and which save a system call for every block.
constexpr size_t kBlockSize = 128;
constexpr size_t kReadSize = 256 * kBlockSize;

// Hands out the file's blocks in order, reading ahead a batch of them.
class BlockReader {
 public:
  explicit BlockReader(platform::DosFile& file) : file_(file) {}
  // The next block of up to kBlockSize bytes; empty at the end of the file.
  std::string_view Next() {
    if (start_ == end_ && !at_end_) {
      end_ = ReadOrFail(file_, buffer_, QUELM_HERE);
      start_ = 0;
      at_end_ = end_ < buffer_.size();
    }
    const size_t length = std::min(kBlockSize, end_ - start_);
    const std::string_view block(reinterpret_cast<const char*>(buffer_.data()) + start_, length);
    start_ += length;
    return block;
  }

 private:
  platform::DosFile& file_;
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(kReadSize);
  size_t start_ = 0;
  size_t end_ = 0;
  bool at_end_ = false;
};
// The continue prompt is cut to one screen row; its first three characters
// are the answer keys (continue, stop, non-stop) and its fourth a separator.
constexpr size_t kMaxContinuePrompt = 80;
constexpr size_t kAnswerKeys = 3;
constexpr size_t kPromptTextStart = 4;
constexpr uint8_t kScreenWidth = platform::kScreenColumns;
// The line does not wake a wait when its output has gone, so the wait for
// the caller's output looks again this often: short enough that the next
// page follows at once, long enough to cost no measurable CPU.
constexpr int64_t kDrainCheckNanoseconds = 5'000'000;

// A file may name itself, or two files each other: displays nest no deeper
// than this, and a file named deeper counts as not found.
constexpr int kMaxNestedDisplays = 8;

struct TextFileState {
  bool InProgress = false;
  bool Paging = false;
  int Depth = 0;
};

TextFileState& State() {
  static TextFileState state;
  return state;
}

// The four extensions of every directory but the language's, in the order
// they are tried for the caller's terminal kind.
void AddCommonExtensions(std::vector<std::string>& paths, const std::string& base, const GraphicsMode& graphics) {
  paths.push_back(base + ".YRV");
  if (graphics.Avatar) paths.push_back(base + ".AVT");
  if (graphics.Ansi) paths.push_back(base + ".ANS");
  paths.push_back(base + ".ASC");
}

enum class Answer { kContinue, kStop, kNonStop };

// The visible width of a text: backquote codes take no place.
size_t VisibleWidth(std::string_view text) {
  size_t width = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '`' && at + 1 < text.size()) {
      const size_t colon = text.find(':', at);
      if (colon != std::string_view::npos && colon - at <= 9) {
        at = colon;
        continue;
      }
    }
    ++width;
  }
  return width;
}

// Shows the continue prompt, waits for one of its answer keys and erases
// the prompt again, in the colour the text had.
Answer AskToContinue(const std::string& prompt) {
  const TextAttribute attribute = CurrentAttribute();
  Write("`A7:");
  const std::string_view shown = prompt.size() > kPromptTextStart ? std::string_view(prompt).substr(kPromptTextStart)
                                                                   : std::string_view();
  Write(shown);
  std::array<char, kAnswerKeys> keys{};
  for (size_t i = 0; i < kAnswerKeys && i < prompt.size(); ++i) keys[i] = UpCaseChar(prompt[i]);
  Answer answer = Answer::kContinue;
  for (;;) {
    const uint8_t key = GetKey();
    if (key == 0) {
      GetKey();  // an extended key's scan code: ignored with it
      continue;
    }
    const char upper = UpCaseChar(static_cast<char>(key));
    if (key == '\r' || (keys[0] != 0 && upper == keys[0])) break;
    if (keys[1] != 0 && upper == keys[1]) {
      answer = Answer::kStop;
      break;
    }
    if (keys[2] != 0 && upper == keys[2]) {
      answer = Answer::kNonStop;
      break;
    }
  }
  Write("`A" + NumberText(attribute) + ":");
  // Only what shows is erased: the prompt's colour code took no place.
  std::string erase;
  for (size_t i = VisibleWidth(shown); i > 0; --i) erase += "\b \b";
  Write(erase);
  return answer;
}

// Counts the rows the bytes take from the front of the block until the page
// is full, as the caller's screen will show them, and tells how many bytes
// that is. Codes the output device later expands or swallows count as they
// stand.
size_t CountPage(std::string_view block, uint8_t& row, uint8_t& column, uint16_t page_length) {
  size_t at = 0;
  for (; at < block.size() && row < page_length; ++at) {
    if (column == kScreenWidth) {
      // The line wrapped: this byte starts the next row and counts for no more.
      ++row;
      column = 0;
      continue;
    }
    switch (static_cast<uint8_t>(block[at])) {
      case 7: break;
      case 8: if (column > 1) --column; break;
      case 10: ++row; break;
      case 12: row = 0; column = 0; break;
      case 13: column = 1; break;
      default: ++column; break;
    }
  }
  return at;
}

// The end of a display that was found: the outermost lets go of the stop
// keys and of keys typed ahead.
void EndDisplay(bool nested, bool outer_paging) {
  TextFileState& state = State();
  state.Paging = outer_paging;
  if (nested) return;
  SetStopKeys("");
  FlushInput();
  state.InProgress = false;
}

// Waits until the caller has received what was written, or the line is
// gone; a stop key ends the wait when there are stop keys.
void WaitForCallerOutput(bool stoppable) {
  if (FossilPort() == kNoFossilPort) return;
  for (;;) {
    // The poll keeps the session going and hands the driver's buffer on.
    if (stoppable ? StopKeyPressed() : (PollKeys(), false)) return;
    const uint16_t status = FossilStatus();
    if ((status & platform::kStatusCarrier) == 0 || (status & platform::kStatusOutputEmpty) != 0) return;
    // The wait ends at a key, or soon after to look at the line again: the
    // line does not wake a wait when its output has gone.
    ReleaseTimeSliceUntil(platform::TheClock().MonotonicNanoseconds() + kDrainCheckNanoseconds);
  }
}

// A sysop may link a screen to another file, or to /dev/null to do without
// it (an empty file); but a FIFO or a device would have the display wait
// for ever or never end, so it counts as missing and the log says why.
bool ShowableFile(platform::DosFile& file, const std::string& path) {
  const platform::FileIdentity identity = platform::OpenFileIdentity(file);
  if (identity.kind == platform::FileKind::kRegular || identity.null_device) return true;
  file.Close();
  WriteLogLine(platform::HostPath(path).value_or(path) + " is a FIFO or device: not shown.");
  return false;
}

}  // namespace

std::vector<std::string> TextFileCandidates(std::string_view name) {
  const std::string bare(name);
  if (bare.find_first_of("\\/.") != std::string::npos) return {bare};
  const GraphicsMode& graphics = Terminal().Graphics;
  std::vector<std::string> paths;
  const std::string language = CompleteDirectory(CurrentLanguage().TextDirectory()) + bare;
  if (!graphics.Ansi && !graphics.Avatar) {
    paths.push_back(language + ".ASC");
    if (graphics.Rip) paths.push_back(language + ".RIP");
    paths.push_back(language + ".YRV");
  } else {
    if (graphics.Rip) paths.push_back(language + ".RIP");
    paths.push_back(language + ".YRV");
    if (graphics.Avatar) paths.push_back(language + ".AVT");
    if (graphics.Ansi) paths.push_back(language + ".ANS");
    paths.push_back(language + ".ASC");
  }
  AddCommonExtensions(paths, DoorSettings().HomeDir + bare, graphics);
  AddCommonExtensions(paths, bare, graphics);
  AddCommonExtensions(paths, CompleteDirectory(ConfigImage().TextFileDirectory()) + bare, graphics);
  paths.push_back(bare);
  return paths;
}

uint8_t ShowTextFile(std::string_view name, std::string_view stop_keys, bool paging) {
  TextFileState& state = State();
  if (state.Depth >= kMaxNestedDisplays) return text_file_result::kNotFound;
  ++state.Depth;
  struct DepthRestore {
    ~DepthRestore() { --State().Depth; }
  } depth_restore;
  const bool nested = state.InProgress;
  const bool outer_paging = state.Paging;
  state.InProgress = true;
  state.Paging = paging;

  platform::DosFile file;
  bool found = false;
  for (const std::string& path : TextFileCandidates(name)) {
    if (file.Open(path, file_mode::kReadDenyWrite, platform::FileKinds::kAny) == platform::kNoError &&
        ShowableFile(file, path)) {
      found = true;
      break;
    }
  }
  if (!found) {
    state.Paging = outer_paging;
    if (!nested) state.InProgress = false;
    return text_file_result::kNotFound;
  }

  std::string prompt = GetPrompt(prompt::kContinue);
  if (prompt.size() > kMaxContinuePrompt) prompt.resize(kMaxContinuePrompt);
  if (!nested) SetStopKeys(stop_keys);

  // A page of 0 or 1 rows could never show a byte before the prompt.
  const uint16_t page_length = CallerRecord().PageLength();
  if (page_length <= 1) paging = false;
  uint8_t row = 1;
  uint8_t column = 1;
  BlockReader reader(file);
  std::string_view rest;
  for (;;) {
    if (rest.empty()) {
      rest = reader.Next();
      if (rest.empty()) break;
    }
    // A stop key, put back by the output device, is a key waiting: the check
    // is due then.
    if (!stop_keys.empty() && KeyPollDue() && StopKeyPressed()) break;
    if (!paging) {
      Write(rest);
      rest = {};
      continue;
    }
    const size_t counted = CountPage(rest, row, column, page_length);
    Write(rest.substr(0, counted));
    rest.remove_prefix(counted);
    if (row < page_length) continue;
    switch (AskToContinue(prompt)) {
      case Answer::kContinue: row = 1; break;
      case Answer::kNonStop: paging = false; break;
      case Answer::kStop:
        CloseOrFail(file, QUELM_HERE);
        EndDisplay(nested, outer_paging);
        return text_file_result::kStoppedAtPrompt;
    }
  }
  CloseOrFail(file, QUELM_HERE);

  uint8_t result = text_file_result::kShown;
  if (!nested) {
    const bool stoppable = !stop_keys.empty();
    if (stoppable && StopKeyPressed()) result = WaitStopKey();
    WaitForCallerOutput(stoppable);
    // After a stop key was taken the set is empty, and any waiting key counts.
    if (StopKeyPressed()) result = WaitStopKey();
  }
  EndDisplay(nested, outer_paging);
  return result;
}

bool TextFileDisplayInProgress() { return State().InProgress; }

bool CurrentTextFilePaging() { return State().Paging; }

void ShowNamedTextFile(std::string_view name, std::string_view stop_keys, bool paging) {
  if (TextFileDisplayInProgress()) {
    ShowTextFile(name, "", CurrentTextFilePaging());
  } else {
    ShowTextFile(name, stop_keys, paging);
  }
}

void InstallTextFileDisplay() { SetTextFileDisplay(ShowTextFile); }

void ResetTextFiles() { State() = TextFileState{}; }

}  // namespace quelm
