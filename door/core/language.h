// The caller's language: every text the framework shows in words is a
// numbered prompt, read on demand from the language's prompt file (.RAL),
// which stays open for the session. A prompt the file lacks, or has empty,
// falls back to a built-in English default; with no prompt file at all the
// door runs on the defaults alone.
//
// A prompt file is: a 16-bit count N, then N index words (word n at byte
// 2 x n), then the records. Index word v puts prompt n's record at
// v - v div 256; the record is a colour byte (a text attribute, 0 = none)
// and the text, up to the next record or, for the last prompt, the end of
// the file. Trailing 0x00 and 0xFF bytes are fill; a 0xFF anywhere marks a
// prompt that starts with its answer keys, whose colour code goes behind
// the first space so the keys stay in front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "door/core/record.h"

namespace quelm {

// 1-based; 0 is never a prompt and gives the empty text.
using PromptNumber = uint16_t;

// Prompt numbers the framework asks for, and the bases of the numbered
// series (a series' first member is base + 1, except the weekdays).
namespace prompt {
constexpr PromptNumber kYes = 1;
constexpr PromptNumber kNo = 2;
constexpr PromptNumber kLockedOut = 37;
constexpr PromptNumber kMinutes = 40;
constexpr PromptNumber kDailyLimitExceeded = 64;
constexpr PromptNumber kTimeRemaining = 65;
constexpr PromptNumber kInactivityTimeout = 66;
constexpr PromptNumber kInactivityWarning = 67;
constexpr PromptNumber kContinue = 68;
constexpr PromptNumber kShellOut = 72;
constexpr PromptNumber kShellBack = 73;
constexpr PromptNumber kOn = 117;
constexpr PromptNumber kOff = 118;
constexpr PromptNumber kWeekdayNames = 251;     // + day of week, 0 = Sunday
constexpr PromptNumber kMonthNames = 383;       // + month, 1 = January
constexpr PromptNumber kDateFormatNames = 476;  // + date format, 1 to 4
constexpr PromptNumber kNobody = 489;
constexpr PromptNumber kSexNames = 651;         // + sex byte, 0 = unknown
}  // namespace prompt

// A prompt text never holds more than a CountedString does.
constexpr size_t kMaxPromptLength = 255;

// The LANGUAGE.RA record of the language in use. The door reads three
// fields; the other bytes are carried as read.
class LanguageRecord : public ByteImage<466> {
 public:
  static constexpr record::TextField kName{"Name", 0, 20};
  static constexpr record::TextField kPromptFile{"PromptFile", 22, 60};
  static constexpr record::TextField kTextDirectory{"TextDirectory", 144, 60};
  static constexpr record::Field kFields[] = {kName, kPromptFile, kTextDirectory};

  // Shown by a control code and on the sysop's status line.
  std::string Name() const { return Get(kName); }
  void SetName(std::string_view value) { Set(kName, value); }
  // The path of the .RAL file.
  std::string PromptFile() const { return Get(kPromptFile); }
  void SetPromptFile(std::string_view value) { Set(kPromptFile, value); }
  // Where the language's own text files are.
  std::string TextDirectory() const { return Get(kTextDirectory); }
  void SetTextDirectory(std::string_view value) { Set(kTextDirectory, value); }
};
static_assert(record::LayoutIsSound<LanguageRecord>());

// The framework's language settings; the message wall keeps the defaults.
struct LanguageSettings {
  // Tried when neither the caller's language nor language 1 can be used.
  std::string DefaultPromptFile = "ENGLISH.RAL";
  // The fall-back messages on the local screen and the final one in the log.
  bool ShowLanguageWarnings = true;
  // A prompt's colour byte goes in front of its text as a backquote code.
  bool ColourPrompts = true;
};

LanguageSettings& LanguageOptions();

// The language in use (all zeros until LoadLanguage has read one).
const LanguageRecord& CurrentLanguage();
// The number of prompts in the open prompt file; 0 while none is open.
uint16_t PromptCount();

// Chooses the caller's language at door start-up: the language of the
// caller's record, else language 1, else DefaultPromptFile, else none. Its
// messages go to the local screen (the caller's line is not open yet). A
// prompt file that was found but cannot then be opened, or has no count,
// is a run-time I/O error.
void LoadLanguage();
// Reads language k's record from LANGUAGE.RA (the working directory's, else
// the system directory's) and tells whether its prompt file opens.
bool FindLanguage(uint8_t language);
// The text of prompt n, with its colour code; the built-in default when the
// file does not have it or has it empty; the empty text when the file
// cannot be read where its index points.
std::string GetPrompt(PromptNumber n);
// The text of prompt n without its colour code: for a prompt used as data,
// such as one that a control code puts into the text, which is sent as it
// stands and would otherwise show its code as raw text.
std::string PlainPrompt(PromptNumber n);
void ClosePromptFile();

// The built-in English text of prompt n (empty for numbers without one).
std::string_view DefaultPrompt(PromptNumber n);

// GetPrompt over a whole prompt file held in memory: the same reading,
// colouring and fall-backs, with the settings of LanguageOptions(). A file
// too short for its count gives the defaults.
std::string PromptFromImage(std::span<const uint8_t> file, PromptNumber n);

// Closes the prompt file and puts the language and its settings back to the
// start state, for tests.
void ResetLanguage();

}  // namespace quelm
