#include "door/text/text_files.h"

#include <array>
#include <optional>

#include "door/session/door_state.h"
#include "door/session/exit_info.h"
#include "door/session/ra_config.h"
#include "door/session/record_file.h"
#include "door/supervision/key_input.h"
#include "door/supervision/stop_keys.h"
#include "door/supervision/sysop_keys.h"
#include "door/terminal/fossil.h"
#include "door/terminal/multitasker.h"
#include "door/terminal/output_device.h"
#include "door/terminal/screen.h"
#include "door/terminal/utilities.h"
#include "door/text/language.h"
#include "platform/dos_files.h"
#include "platform/fossil_driver.h"
#include "platform/local_screen.h"

namespace quelm {

namespace {

namespace file_mode = platform::file_mode;

// The file is read and counted a block at a time, so nothing more than one
// block is held.
constexpr size_t kBlockSize = 128;
// The continue prompt is cut to one screen row; its first three characters
// are the answer keys (continue, stop, non-stop) and its fourth a separator.
constexpr size_t kMaxContinuePrompt = 80;
constexpr size_t kAnswerKeys = 3;
constexpr size_t kPromptTextStart = 4;
constexpr uint8_t kScreenWidth = platform::kScreenColumns;

struct TextFileState {
  bool InProgress = false;
  bool Paging = false;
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
  for (;;) {
    const uint16_t status = FossilStatus();
    if ((status & platform::kStatusCarrier) == 0 || (status & platform::kStatusOutputEmpty) != 0) return;
    if (stoppable && StopKeyPressed()) return;
    ReleaseTimeSlice();
  }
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
  AddCommonExtensions(paths, Door().HomeDir + bare, graphics);
  AddCommonExtensions(paths, bare, graphics);
  AddCommonExtensions(paths, CompleteDirectory(ConfigImage().TextFileDirectory()) + bare, graphics);
  paths.push_back(bare);
  return paths;
}

uint8_t ShowTextFile(std::string_view name, std::string_view stop_keys, bool paging) {
  TextFileState& state = State();
  const bool nested = state.InProgress;
  const bool outer_paging = state.Paging;
  state.InProgress = true;
  state.Paging = paging;

  platform::DosFile file;
  bool found = false;
  for (const std::string& path : TextFileCandidates(name)) {
    if (file.Open(path, file_mode::kReadDenyWrite) == platform::kNoError) {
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
  const uint16_t page_length = ExitInfo().PageLength();
  if (page_length <= 1) paging = false;
  uint8_t row = 1;
  uint8_t column = 1;
  std::array<uint8_t, kBlockSize> block{};
  size_t block_start = 0;
  size_t block_end = 0;
  bool at_end = false;
  for (;;) {
    if (block_start == block_end) {
      if (at_end) break;
      block_end = ReadOrFail(file, block, QUELM_HERE);
      block_start = 0;
      if (block_end == 0) break;
      at_end = block_end < block.size();
    }
    if (!stop_keys.empty() && StopKeyPressed()) break;
    const std::string_view rest(reinterpret_cast<const char*>(block.data()) + block_start, block_end - block_start);
    if (!paging) {
      Write(rest);
      block_start = block_end;
      continue;
    }
    const size_t counted = CountPage(rest, row, column, page_length);
    Write(rest.substr(0, counted));
    block_start += counted;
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

void InstallTextFileDisplay() { SetTextFileDisplay(ShowTextFile); }

void ResetTextFiles() { State() = TextFileState{}; }

}  // namespace quelm
