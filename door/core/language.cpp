#include "door/core/language.h"

#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <utility>

#include "door/core/door_log.h"
#include "door/core/door_state.h"
#include "door/core/exit_info.h"
#include "door/core/packed_text.h"
#include "door/core/utilities.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/file_errors.h"
#include "platform/runtime.h"

namespace quelm {

namespace {

namespace file_mode = platform::file_mode;

// Prompt n's index word lies at byte 2 x n, which the file format keeps in
// 16 bits, so no prompt beyond this number can be in a file.
constexpr PromptNumber kMaxFilePrompt = 32767;
// The setting is a CountedString of up to 80 characters.
constexpr size_t kDefaultPromptFileCapacity = 80;
// Long enough for the sysop to read a fall-back message on the local screen.
// A plain delay: at this point of start-up nothing is there to poll yet.
constexpr int kWarningPauseMilliseconds = 1000;
constexpr std::string_view kLanguageFileName = "Language.Ra";
constexpr std::string_view kRequestedLanguageFailed = "Unable to use requested .RAL file. Trying language 1.";
constexpr std::string_view kLanguageOneFailed = "Unable to use language 1. Trying ";
constexpr std::string_view kNoPromptFile = "WARNING: Unable to open any .RAL file. Some text may be suppressed!";
constexpr std::string_view kDefaultLanguageName = "Default";

struct DefaultText {
  PromptNumber number;
  std::string_view text;
};

// Sorted by number; the spacing inside the texts is exact. Read only while
// compiling: the program holds the texts packed (kDefaultTexts).
constexpr DefaultText kDefaults[] = {
    {1, "Y Yes"},
    {2, "N No"},
    {37, "Sorry, but your access to this system has been suspended by the sysop."},
    {40, "minutes"},
    {64, "Sorry, daily time limit exceeded -- call back tomorrow."},
    {65, "WARNING -- Time remaining:"},
    {66, "* User Inactivity Timeout, Disconnecting *"},
    {67, "You are about to be disconnected for inactivity!"},
    {68, "YN= Continue? [Yes/no/=]"},
    {69, "Sysop breaking in for a chat:"},
    {71, "Sysop chat mode ended"},
    {98, "Choose a user (enter the line number): "},
    {99, "Sorry, there isn't anyone on that line"},
    {100, "doesn't wish to be disturbed."},
    {102, "Message to"},
    {104, "Aborted."},
    {105, "Processing..."},
    {106, "Message sent"},
    {117, "ON "},
    {118, "OFF"},
    {168, "Callers On-Line to"},
    {169, "Name                         Line   BaudRate   Status     Location"},
    {170, "Browsing"},
    {171, "File Xfer"},
    {172, "Messages"},
    {173, "Door"},
    {174, "Sysop Chat"},
    {175, "Quest'naire"},
    {251, "Sunday"},
    {252, "Monday"},
    {253, "Tuesday"},
    {254, "Wednesday"},
    {255, "Thursday"},
    {256, "Friday"},
    {257, "Saturday"},
    {258, "Press (Enter) to continue:"},
    {272, "There is no message text!"},
    {273, "Delete starting at line #"},
    {274, "Delete ending   at line #"},
    {275, "Enter line # to edit"},
    {276, "Maximum length exceeded!"},
    {283, "Begin your message now. Words are wrapped automaticaly."},
    {284, "Maximum of"},
    {285, "lines"},
    {286, "characters per line"},
    {287, "Functions available:"},
    {288, "lines in text"},
    {289, "D Delete"},
    {290, "E Edit line"},
    {291, "R Replace"},
    {292, "I Insert"},
    {293, "H Help"},
    {294, "C Continue"},
    {295, "L List text"},
    {296, "S Save"},
    {297, "Q Quit"},
    {298, "Select:"},
    {299, "Are you sure"},
    {301, "Saving message to disk ..."},
    {302, "Subject :"},
    {303, "Enter the name to use :"},
    {304, "Verifying user ..."},
    {305, "You can't use another user's name!"},
    {306, "You can't use that name, try another"},
    {307, "To      :"},
    {322, "From    :"},
    {332, "Private"},
    {384, "Jan"},
    {385, "Feb"},
    {386, "Mar"},
    {387, "Apr"},
    {388, "May"},
    {389, "Jun"},
    {390, "Jul"},
    {391, "Aug"},
    {392, "Sep"},
    {393, "Oct"},
    {394, "Nov"},
    {395, "Dec"},
    {477, "DD-MM-YY"},
    {478, "MM-DD-YY"},
    {479, "YY-MM-DD"},
    {480, "DD-Mmm-YY"},
    {489, "Nobody"},
    {651, "Unknown"},
    {652, "Male"},
    {653, "Female"},
};
constexpr size_t kDefaultCount = 87;
static_assert(std::size(kDefaults) == kDefaultCount);
static_assert(std::is_sorted(std::begin(kDefaults), std::end(kDefaults),
                             [](const DefaultText& a, const DefaultText& b) { return a.number < b.number; }));

constexpr auto kDefaultTexts = PackTexts<kDefaults, &DefaultText::text>();

// Where each number's default text lies in kDefaultTexts (kNoDefault: none), so
// that a prompt the file lacks costs one look-up, not a search.
constexpr uint8_t kNoDefault = 0xFF;
static_assert(kDefaultCount < kNoDefault);
constexpr PromptNumber kHighestDefault = kDefaults[kDefaultCount - 1].number;
constexpr auto kDefaultIndex = [] {
  std::array<uint8_t, kHighestDefault + 1> index{};
  index.fill(kNoDefault);
  for (size_t i = 0; i < kDefaultCount; ++i) index[kDefaults[i].number] = static_cast<uint8_t>(i);
  return index;
}();

// The unit's state: the settings, the language in use and the session's
// prompt file with its count (0 whenever the file is not open).
struct LanguageUnit {
  LanguageSettings settings;
  LanguageRecord record;
  platform::DosFile prompt_file;
  uint16_t prompt_count = 0;
};

LanguageUnit& Unit() {
  static LanguageUnit unit;
  return unit;
}

// Where a prompt file's bytes come from: the session's open file, or an
// image in memory. One class for both, not an interface: a table of
// virtual functions is relocated, and so written, in every door at its start.
class PromptSource {
 public:
  explicit PromptSource(platform::DosFile& file) : file_(&file) {}
  explicit PromptSource(std::span<const uint8_t> image) : image_(image) {}

  // Exactly size bytes from position, or false.
  bool ReadAt(int64_t position, uint8_t* buffer, size_t size) {
    if (file_ == nullptr) {
      if (position < 0 || !record::Fits(image_, static_cast<size_t>(position), size)) return false;
      std::copy_n(image_.begin() + position, size, buffer);
      return true;
    }
    // Reads at a position without moving the file's own (nothing else reads
    // the session's prompt file): one system call where a seek and a read
    // took two, for every prompt shown.
    size_t got = 0;
    while (got < size) {
      const ssize_t count = pread(file_->descriptor(), buffer + got, size - got,
                                  static_cast<off_t>(position + static_cast<int64_t>(got)));
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) return false;
      got += static_cast<size_t>(count);
    }
    return true;
  }
  bool Size(int64_t* size) {
    if (file_ != nullptr) return file_->Size(size) == platform::kNoError;
    *size = static_cast<int64_t>(image_.size());
    return true;
  }

 private:
  platform::DosFile* file_ = nullptr;  // nullptr: the image
  std::span<const uint8_t> image_;
};

uint16_t Word(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

// The byte an index word points at.
int64_t RecordPosition(uint16_t index_word) { return index_word - index_word / 256; }

// Prompt n as the file holds it, with its colour code in place; nothing
// when the file cannot be read where its index points.
// The record ends where the next index word points (both words are read
// at once), the last one at the end of the file.
std::optional<std::string> ReadFilePrompt(PromptSource& source, PromptNumber n, uint16_t count, bool coloured) {
  uint8_t words[4];
  const bool last = n == count;
  if (!source.ReadAt(2 * int64_t{n}, words, last ? 2 : 4)) return std::nullopt;
  const int64_t start = RecordPosition(Word(words));
  int64_t end = 0;
  if (last) {
    if (!source.Size(&end)) return std::nullopt;
  } else {
    end = RecordPosition(Word(words + 2));
  }
  // A record holds at least its colour byte: an index that does not move
  // forwards is damaged. A longer record than a prompt can be keeps only
  // the first 255 characters of its text.
  if (end <= start) return std::nullopt;
  const auto length = static_cast<size_t>(std::min<int64_t>(end - start - 1, kMaxPromptLength));
  // Not cleared: ReadAt fills the bytes that are used, or fails.
  std::array<uint8_t, 1 + kMaxPromptLength> bytes;
  if (!source.ReadAt(start, bytes.data(), 1 + length)) return std::nullopt;

  // The text is put together in place and copied into its string once: a
  // prompt is read for every show.
  const uint8_t colour = bytes[0];
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data() + 1), length);
  const bool answer_keys_first = raw.find('\xFF') != std::string_view::npos;
  size_t kept = raw.size();
  while (kept > 0 && (raw[kept - 1] == '\0' || raw[kept - 1] == '\xFF')) --kept;
  const std::string_view text = raw.substr(0, kept);
  if (!coloured || colour == 0) return std::string(text);
  size_t at = 0;
  if (answer_keys_first) {
    const size_t space = text.find(' ');
    if (space != std::string_view::npos) at = space + 1;
  }
  const std::string code = "`A" + NumberText(colour) + ":";
  // The code is at most "`A255:"; what is used is filled below.
  std::array<char, kMaxPromptLength + 6> coloured_text;
  char* out = std::copy_n(text.data(), at, coloured_text.data());
  out = std::copy(code.begin(), code.end(), out);
  out = std::copy(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(), out);
  return std::string(coloured_text.data(),
                     std::min<size_t>(static_cast<size_t>(out - coloured_text.data()), kMaxPromptLength));
}

// GetPrompt over a source (nullptr: no prompt file) with its count.
std::string Prompt(PromptSource* source, uint16_t count, PromptNumber n, bool coloured) {
  if (source != nullptr && n >= 1 && n <= count && n <= kMaxFilePrompt) {
    std::optional<std::string> from_file = ReadFilePrompt(*source, n, count, coloured);
    if (!from_file) return {};
    if (!from_file->empty()) return std::move(*from_file);
  }
  return std::string(DefaultPrompt(n));
}

bool PromptFileOpens(std::string_view path) {
  platform::DosFile file;
  return file.Open(path, file_mode::kReadDenyWrite) == platform::kNoError;
}

void Warn(std::string_view message) {
  if (Unit().settings.ShowLanguageWarnings) WriteMessageLine(message);
}

// The last step of the fall-back chain: the default prompt file, under the
// language name "Default" and language number 0.
bool UseDefaultPromptFile() {
  LanguageUnit& unit = Unit();
  const std::string default_file = unit.settings.DefaultPromptFile.substr(0, kDefaultPromptFileCapacity);
  Warn(std::string(kLanguageOneFailed) + default_file);
  unit.record.SetName(kDefaultLanguageName);
  unit.record.SetPromptFile(Trim(default_file));
  const std::string path = unit.record.PromptFile();
  if (!path.empty() && PromptFileOpens(path)) {
    ExitInfo().SetLanguageNumber(0);
    return true;
  }
  if (unit.settings.ShowLanguageWarnings) {
    WriteMessageLine(kNoPromptFile);
    platform::SleepMilliseconds(kWarningPauseMilliseconds);
    WriteLogLine(kNoPromptFile);
  }
  return false;
}

// Opens the chosen prompt file for the session and reads its count; a file
// that just opened must keep working, so failing now is a run-time error.
void OpenSessionPromptFile() {
  LanguageUnit& unit = Unit();
  const std::string path = unit.record.PromptFile();
  if (path.empty()) return;
  // The file is the session's only once it gave its count: prompts shown
  // after a failure (by the exit procedure) come from the built-in texts.
  unit.prompt_file.Close();
  platform::DosFile file;
  OpenOrFail(file, path, file_mode::kReadDenyWrite, QUELM_HERE);
  std::array<uint8_t, 2> word{};
  ReadWholeOrFail(file, word, QUELM_HERE);
  unit.prompt_file = std::move(file);
  unit.prompt_count = Word(word.data());
}

}  // namespace

LanguageSettings& LanguageOptions() { return Unit().settings; }

const LanguageRecord& CurrentLanguage() { return Unit().record; }

uint16_t PromptCount() { return Unit().prompt_count; }

bool FindLanguage(uint8_t language) {
  if (language == 0) return false;  // records count from 1
  const DoorState& door = Door();
  platform::DosFile file;
  if (file.Open(door.WorkDir + std::string(kLanguageFileName), file_mode::kReadDenyWrite) != platform::kNoError &&
      file.Open(door.SystemDir + std::string(kLanguageFileName), file_mode::kReadDenyWrite) != platform::kNoError) {
    return false;
  }
  constexpr int64_t kRecordSize = LanguageRecord::kSize;
  int64_t size = 0;
  if (file.Size(&size) != platform::kNoError || size / kRecordSize < language) return false;
  LanguageRecord record;
  size_t read_count = 0;
  if (file.Seek((language - 1) * kRecordSize) != platform::kNoError ||
      file.Read(record.bytes().data(), record.bytes().size(), &read_count) != platform::kNoError ||
      read_count != record.bytes().size()) {
    return false;
  }
  file.Close();
  Unit().record = record;
  return PromptFileOpens(record.PromptFile());
}

void LoadLanguage() {
  ClosePromptFile();
  ExitInfoRecord& info = ExitInfo();
  const uint8_t given = info.LanguageNumber();
  if (info.LanguageNumber() == 0) info.SetLanguageNumber(1);
  if (!FindLanguage(info.LanguageNumber())) {
    if (Unit().settings.ShowLanguageWarnings) {
      WriteMessageLine(kRequestedLanguageFailed);
      platform::SleepMilliseconds(kWarningPauseMilliseconds);
    }
    // The caller's record keeps the requested number when language 1 works.
    // With no prompt file at all the door chose no language, and the BBS
    // gets back the number it gave.
    if (!FindLanguage(1) && !UseDefaultPromptFile()) {
      info.SetLanguageNumber(given);
      return;
    }
  }
  OpenSessionPromptFile();
}

std::string GetPrompt(PromptNumber n) {
  LanguageUnit& unit = Unit();
  if (!unit.prompt_file.is_open()) return Prompt(nullptr, 0, n, false);
  PromptSource source(unit.prompt_file);
  return Prompt(&source, unit.prompt_count, n, unit.settings.ColourPrompts);
}

std::string PlainPrompt(PromptNumber n) {
  LanguageUnit& unit = Unit();
  if (!unit.prompt_file.is_open()) return Prompt(nullptr, 0, n, false);
  PromptSource source(unit.prompt_file);
  return Prompt(&source, unit.prompt_count, n, false);
}

void ClosePromptFile() {
  LanguageUnit& unit = Unit();
  unit.prompt_file.Close();
  unit.prompt_count = 0;
}

std::string_view DefaultPrompt(PromptNumber n) {
  if (n > kHighestDefault || kDefaultIndex[n] == kNoDefault) return {};
  return kDefaultTexts[kDefaultIndex[n]];
}

std::string PromptFromImage(std::span<const uint8_t> file, PromptNumber n) {
  if (file.size() < 2) return Prompt(nullptr, 0, n, false);
  PromptSource source(file);
  return Prompt(&source, Word(file.data()), n, Unit().settings.ColourPrompts);
}

void ResetLanguage() {
  ClosePromptFile();
  LanguageUnit& unit = Unit();
  unit.settings = LanguageSettings{};
  unit.record.Clear();
}

}  // namespace quelm
