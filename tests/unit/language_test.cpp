/*
 * Checks how the door picks a language's prompt file and how prompts are read from it. The tests
 * write LANGUAGE.RA and .RAL files into temporary folders, set the caller's language number in
 * ExitInfo and call LoadLanguage, then look at the prompts, the screen, the log and the fake
 * clock. A failed choice falls back to language 1, then to the default file, and last to the texts
 * built into the program. The language, door, exit and configuration state is global, so the
 * fixture resets it around each test, and folders and options have to be set before LoadLanguage
 * runs.
 */
#include "door/core/language.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/core/door_state.h"
#include "door/core/exit_info.h"
#include "door/core/ra_config.h"
#include "platform/dos_files.h"
#include "platform/local_screen.h"
#include "platform/runtime.h"
#include "support/fakes.h"
#include "support/language_files.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

using test::RalFile;
using test::RalPrompt;
using namespace std::string_literals;

constexpr const char* kRequestedFailed = "Unable to use requested .RAL file. Trying language 1.";
// The file name at the end is the DefaultPromptFile option as it stands, so this text holds only
// while the option has its default value.
constexpr const char* kLanguageOneFailed = "Unable to use language 1. Trying ENGLISH.RAL";
constexpr const char* kNoFileWarning = "WARNING: Unable to open any .RAL file. Some text may be suppressed!";

std::string ScreenText(int row) {
  std::string text;
  for (int column = 1; column <= platform::kScreenColumns; ++column) {
    text.push_back(static_cast<char>(platform::Screen().At(column, row).character));
  }
  // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is the
  // empty string.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// A BBS node's folders: the door runs in `work`, the BBS's files are in
// `system`, and the log goes to `work`.
class LanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_directory_ = platform::CurrentDirectory();
    ASSERT_EQ(platform::ChangeDirectory(work.DosDirectory()), 0);
    // The reset comes before the folders and the log path are set, because it clears the state
    // that holds them.
    ResetAll();
    Door().WorkDir = work.DosDirectory();
    Door().SystemDir = system.DosDirectory();
    ConfigImage().SetLogFile(work.DosDirectory() + "RA.LOG");
  }
  // Leaves `work` before the fixture's members are destroyed, so the process no longer stands in
  // that folder when its TempDir goes.
  void TearDown() override {
    ResetAll();
    platform::ChangeDirectory(previous_directory_);
  }
  static void ResetAll() {
    ResetLanguage();
    ResetDoorState();
    ExitInfo().Clear();
    ConfigImage().Clear();
    platform::Screen().Reset();
  }

  // LANGUAGE.RA with one record per name; language k's prompt file is
  // LANGk.RAL in the system folder.
  void WriteLanguageFile(const test::TempDir& where, int languages) const {
    std::string file;
    // A language's number is the position of its record, counted from 1, so the records have to be
    // written in order and without gaps.
    for (int k = 1; k <= languages; ++k) {
      file += test::LanguageRaRecord("Language " + std::to_string(k),
                                     system.DosDirectory() + "LANG" + std::to_string(k) + ".RAL", "\\text\\");
    }
    where.Write("LANGUAGE.RA", file);
  }
  // A prompt file whose prompt 1 names it.
  void WritePromptFile(const std::string& name, const std::string& first_prompt) const {
    // The 0 is the prompt's colour; a prompt of colour 0 is returned without a colour code in
    // front.
    system.Write(name, RalFile({{0, first_prompt}}));
  }
  std::vector<std::string> ScreenLines() const {
    std::vector<std::string> lines;
    // Stops at the first blank row, so the messages have to stand on consecutive rows from row 1
    // to be seen.
    for (int row = 1; row <= platform::kScreenRows && !ScreenText(row).empty(); ++row) lines.push_back(ScreenText(row));
    return lines;
  }

  // Pauses are measured on this fake clock, which makes their length exact.
  test::FakePlatform fakes;
  test::TempDir work;
  test::TempDir system;

 private:
  std::string previous_directory_;
};

struct FallBackCase {
  const char* name;
  uint8_t requested;
  int languages;                  // records in LANGUAGE.RA
  bool language_file_in_work;     // else only in the system folder
  std::vector<int> prompt_files;  // languages whose LANGk.RAL exists
  bool english;                   // ENGLISH.RAL in the working folder
  // The language number left in ExitInfo. It can differ from the language whose file is in use: a
  // caller with language 3 who is served LANG1.RAL keeps 3.
  uint8_t final_number;
  const char* final_name;
  const char* prompt_one;  // identifies the prompt file in use
  std::vector<std::string> messages;
  int64_t paused_milliseconds;
};

TEST_F(LanguageTest, FallsBackFromTheCallersLanguageToLanguageOneToTheDefaultFile) {
  // The number becomes 0 only when the default file is opened; with no file at all it stays as
  // requested. One or two messages cost 1000 ms together, and the final warning adds another 1000.
  // In "language 1 tried twice" LANG1.RAL is missing, so the request and the first fallback fail
  // on the same file, both messages appear, and ENGLISH.RAL is used.
  const FallBackCase cases[] = {
      {"own language", 2, 3, true, {1, 2}, true, 2, "Language 2", "Lang 2", {}, 0},
      {"language 0 is language 1", 0, 3, true, {1, 2}, true, 1, "Language 1", "Lang 1", {}, 0},
      {"LANGUAGE.RA from the system folder", 2, 2, false, {2}, false, 2, "Language 2", "Lang 2", {}, 0},
      {"prompt file missing", 3, 3, true, {1}, true, 3, "Language 1", "Lang 1", {kRequestedFailed}, 1000},
      {"beyond the last record", 9, 2, true, {1, 2}, true, 9, "Language 1", "Lang 1", {kRequestedFailed}, 1000},
      {"language 1 tried twice", 1, 2, true, {2}, true, 0, "Default", "English",
       {kRequestedFailed, kLanguageOneFailed}, 1000},
      {"no LANGUAGE.RA", 4, 0, true, {}, true, 0, "Default", "English", {kRequestedFailed, kLanguageOneFailed}, 1000},
      {"nothing at all", 2, 2, true, {}, false, 2, "Default", "Y Yes",
       {kRequestedFailed, kLanguageOneFailed, kNoFileWarning}, 2000},
  };
  for (const FallBackCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetAll();
    // New folders for each case, so that a prompt file written for an earlier case cannot be found
    // by a later one.
    test::TempDir case_work;
    test::TempDir case_system;
    ASSERT_EQ(platform::ChangeDirectory(case_work.DosDirectory()), 0);
    Door().WorkDir = case_work.DosDirectory();
    Door().SystemDir = case_system.DosDirectory();
    ConfigImage().SetLogFile(case_work.DosDirectory() + "RA.LOG");
    std::string language_file;
    for (int k = 1; k <= c.languages; ++k) {
      language_file += test::LanguageRaRecord("Language " + std::to_string(k),
                                              case_system.DosDirectory() + "LANG" + std::to_string(k) + ".RAL");
    }
    // With no languages the file is left out altogether, which is a different case from an empty
    // LANGUAGE.RA.
    if (c.languages > 0) (c.language_file_in_work ? case_work : case_system).Write("LANGUAGE.RA", language_file);
    for (int k : c.prompt_files) {
      case_system.Write("LANG" + std::to_string(k) + ".RAL", RalFile({{0, "Lang " + std::to_string(k)}}));
    }
    if (c.english) case_work.Write("ENGLISH.RAL", RalFile({{0, "English"}}));
    ExitInfo().SetLanguageNumber(c.requested);
    // ResetAll does not touch the fake clock, so the pauses of earlier cases are still on it and
    // only the difference counts.
    const int64_t started = fakes.clock.MonotonicNanoseconds();

    LoadLanguage();

    EXPECT_EQ(ExitInfo().LanguageNumber(), c.final_number);
    EXPECT_EQ(CurrentLanguage().Name(), c.final_name);
    EXPECT_EQ(GetPrompt(1), c.prompt_one);
    EXPECT_EQ(ScreenLines(), c.messages);
    EXPECT_EQ((fakes.clock.MonotonicNanoseconds() - started) / 1'000'000, c.paused_milliseconds);
    // Three messages mean that no file could be opened. Only that last warning goes to the log;
    // the two fallback messages must not even create RA.LOG.
    const bool warned = c.messages.size() == 3;
    EXPECT_EQ(case_work.Exists("RA.LOG"), warned);
    if (warned) {
      EXPECT_NE(case_work.Read("RA.LOG").find(std::string(kNoFileWarning) + "\r\n"), std::string::npos);
    }
    if (c.final_number == 0) {
      // The default file is named without a folder, so it is looked for in the current directory,
      // which is why the cases change into case_work.
      EXPECT_EQ(CurrentLanguage().PromptFile(), "ENGLISH.RAL");
    }
  }
}

TEST_F(LanguageTest, KeepsTheRecordOfTheLanguageInUse) {
  WriteLanguageFile(work, 2);
  WritePromptFile("LANG2.RAL", "Zwei");
  ExitInfo().SetLanguageNumber(2);
  LoadLanguage();
  EXPECT_EQ(CurrentLanguage().Name(), "Language 2");
  // The path is kept as the LANGUAGE.RA record gives it, folder included.
  EXPECT_EQ(CurrentLanguage().PromptFile(), system.DosDirectory() + "LANG2.RAL");
  EXPECT_EQ(CurrentLanguage().TextDirectory(), "\\text\\");
  EXPECT_EQ(PromptCount(), 1);
}

TEST_F(LanguageTest, RunsSilentlyOnTheDefaultsWhenWarningsAreOff) {
  // With warnings off the whole fallback still runs, but without its messages, its log line and
  // its pauses.
  LanguageOptions().ShowLanguageWarnings = false;
  ExitInfo().SetLanguageNumber(3);
  LoadLanguage();
  EXPECT_TRUE(ScreenLines().empty());
  EXPECT_FALSE(work.Exists("RA.LOG"));
  EXPECT_EQ(fakes.clock.MonotonicNanoseconds(), 0);
  EXPECT_EQ(ExitInfo().LanguageNumber(), 3) << "no language chosen: the BBS's number stays";
  EXPECT_EQ(CurrentLanguage().Name(), "Default");
  // No file was opened, so this text comes from the built-in table.
  EXPECT_EQ(GetPrompt(68), "YN= Continue? [Yes/no/=]");
}

TEST_F(LanguageTest, TriesTheConfiguredDefaultFileTrimmed) {
  LanguageOptions().DefaultPromptFile = "  OTHER.RAL  ";
  work.Write("OTHER.RAL", RalFile({{0, "Other"}}));
  LoadLanguage();
  // The message shows the option untrimmed: the space after "Trying" and the option's two leading
  // spaces make three. The name used to open the file is trimmed. Row 1 holds the message about
  // the requested language.
  EXPECT_EQ(ScreenText(2), "Unable to use language 1. Trying   OTHER.RAL");
  EXPECT_EQ(CurrentLanguage().PromptFile(), "OTHER.RAL");
  EXPECT_EQ(GetPrompt(1), "Other");
}

TEST_F(LanguageTest, APromptFileWithoutItsCountIsARunTimeError) {
  // The file begins with a count of two bytes. The first file is empty and the second holds only
  // half of the count.
  for (const std::string& bytes : {std::string(), std::string("\x05", 1)}) {
    SCOPED_TRACE(bytes.size());
    ResetLanguage();
    work.Write("ENGLISH.RAL", bytes);
    try {
      LoadLanguage();
      // Reached only if LoadLanguage returns, since the error arrives as a ProgramEnd exception.
      ADD_FAILURE() << "no run-time error";
    } catch (const platform::ProgramEnd& end) {
      EXPECT_EQ(end.exit_code, platform::kDiskReadError);
      EXPECT_TRUE(end.error_address.has_value());
    }
    // The failed load must leave no half-open prompt file behind: the count is 0 and lookups give
    // the built-in texts.
    EXPECT_EQ(PromptCount(), 0);
    EXPECT_EQ(GetPrompt(1), "Y Yes");
  }
}

// The prompt file of the lookups below: 72 prompts, empty and colourless
// unless listed.
std::string LookupFile() {
  // Each entry is a prompt number with its colour and text. Texts with zero bytes are built with
  // an explicit length, because a plain literal would end at the first zero. Zero and \xFF bytes
  // at the end are fill, and a final \xFF also asks for the colour code to go behind the first
  // space.
  return RalFile(72, {
                         {1, {0, "Ja"}},
                         {37, {0, std::string("\0\0\xFF", 3)}},
                         {40, {14, std::string("\xFF\0", 2)}},
                         {65, {7, std::string("Zeit:\0\0", 7)}},
                         {66, {3, "NoSpace\xFF"}},
                         {67, {0, "Keys\xFF first"}},
                         {68, {14, "YN= Continue? [Yes/no/=]\xFF"}},
                         {69, {14, "YN= Continue? [Yes/no/=]"}},
                         {71, {14, "Sysop chat mode ended"}},
                         {72, {0, "The last one reads to the end"}},
                     });
}

struct LookupCase {
  PromptNumber number;
  bool colour_prompts;
  std::string expected;
};

// Prompts 68 and 69 differ only in the final \xFF: 68 becomes "YN= `A14:Continue?..." and 69 has
// `A14: in front. An empty result is replaced by the default, but a colour code already counts as
// text: prompt 40 gives "`A14:" with colours on and "minutes" with them off.
TEST_F(LanguageTest, ReadsPromptsWithColourCodesAndDefaults) {
  const LookupCase cases[] = {
      {0, true, ""},
      {1, true, "Ja"},
      {2, true, "N No"},             // empty in the file: the default, without colour
      {3, true, ""},                 // empty, and no default either
      {37, true, "Sorry, but your access to this system has been suspended by the sysop."},  // fill bytes only
      {40, true, "`A14:"},           // fill bytes only, but coloured
      {40, false, "minutes"},
      {65, true, "`A7:Zeit:"},
      {66, true, "`A3:NoSpace"},     // marked, but no space to go behind
      {67, true, "Keys\xFF first"},  // a marker inside the text stays
      {68, true, "YN= `A14:Continue? [Yes/no/=]"},
      {69, true, "`A14:YN= Continue? [Yes/no/=]"},
      {71, true, "`A14:Sysop chat mode ended"},
      {71, false, "Sysop chat mode ended"},
      {72, true, "The last one reads to the end"},
      {73, true, ""},                // count + 1, no default
      {117, true, "ON "},
      {169, true, "Name                         Line   BaudRate   Status     Location"},
      {395, true, "Dec"},
      {653, true, "Female"},
      {654, true, ""},
  };
  work.Write("ENGLISH.RAL", LookupFile());
  LoadLanguage();
  ASSERT_EQ(PromptCount(), 72);
  const std::string image = LookupFile();
  // The span only points into `image`, which therefore has to outlive the loop.
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(image.data()), image.size());
  for (const LookupCase& c : cases) {
    // Set after LoadLanguage on purpose: the option takes effect at each lookup, not when the file
    // is loaded.
    LanguageOptions().ColourPrompts = c.colour_prompts;
    EXPECT_EQ(GetPrompt(c.number), c.expected) << "prompt " << c.number;
    // The reader that works on bytes in memory has to give the same text as the one that reads the
    // loaded file.
    EXPECT_EQ(PromptFromImage(bytes, c.number), c.expected) << "prompt " << c.number << " from memory";
  }
}

TEST_F(LanguageTest, GivesTheDefaultsWithoutAPromptFileAndAfterClosingIt) {
  EXPECT_EQ(GetPrompt(1), "Y Yes");
  work.Write("ENGLISH.RAL", LookupFile());
  LoadLanguage();
  EXPECT_EQ(GetPrompt(1), "Ja");
  // Closing drops back to the built-in texts at once, with no new LoadLanguage.
  ClosePromptFile();
  EXPECT_EQ(PromptCount(), 0);
  EXPECT_EQ(GetPrompt(1), "Y Yes");
  EXPECT_EQ(GetPrompt(71), "Sysop chat mode ended");
}

TEST(DefaultPromptTest, HasTheWholeTableAndNothingElse) {
  int count = 0;
  // The counter is an int because a 16-bit one would wrap from 0xFFFF to 0 and the loop would not
  // end.
  for (int n = 0; n <= 0xFFFF; ++n) count += DefaultPrompt(static_cast<PromptNumber>(n)).empty() ? 0 : 1;
  // Pins the number of texts in the table, so an entry added or lost anywhere in the 16-bit range
  // shows. The texts below are compared byte for byte, runs of spaces and spelling included.
  EXPECT_EQ(count, 87);
  EXPECT_EQ(DefaultPrompt(274), "Delete ending   at line #");
  EXPECT_EQ(DefaultPrompt(307), "To      :");
  EXPECT_EQ(DefaultPrompt(322), "From    :");
  EXPECT_EQ(DefaultPrompt(98), "Choose a user (enter the line number): ");
  EXPECT_EQ(DefaultPrompt(169).size(), 66u);
  EXPECT_EQ(DefaultPrompt(283), "Begin your message now. Words are wrapped automaticaly.");
}

// Two bytes, low byte first: 300 is 0x012C and becomes 2C 01.
std::string Word(uint16_t value) { return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)}; }

struct DamagedCase {
  const char* name;
  // Layout: a count word, one offset word per prompt counted from the start of the file, then the
  // records, each a colour byte and its text. A record has no length of its own; it ends where the
  // next one starts, or at the end of the file.
  std::string file;
  PromptNumber number;
  std::string expected;
};

// A damaged file gives the empty text where it cannot be read, and never
// reads outside itself; both readers agree.
TEST_F(LanguageTest, ReadsDamagedFilesAsEmptyPrompts) {
  const std::string long_text(300, 'x');
  // Prompts 1 and 2 have built-in texts, yet damage gives "" and not those. In "count beyond the
  // index" the offset of prompt 2 is read at byte 4, where the record "\0a" already stands; that
  // makes 0x6100, far past the end. The limit of 255 includes the colour code: "`A14:" takes 5
  // characters and leaves 250 for the text.
  const DamagedCase cases[] = {
      {"index beyond the end", Word(2) + Word(6) + Word(500) + "\0ab"s, 2, ""},
      {"index beyond the end, prompt before it", Word(2) + Word(6) + Word(500) + "\0ab"s, 1, ""},
      {"index backwards", Word(2) + Word(7) + Word(6) + "\0abc"s, 1, ""},
      {"no room for the colour byte", Word(2) + Word(6) + Word(6) + "\0ab"s, 1, ""},
      {"count beyond the index", Word(300) + Word(4) + "\0ab"s, 2, ""},
      {"count beyond the index, last", Word(300) + Word(4) + "\0ab"s, 300, ""},
      {"last record past the end", Word(1) + Word(40), 1, ""},
      {"record longer than a prompt", Word(1) + Word(4) + "\0"s + long_text, 1, std::string(255, 'x')},
      {"coloured text cut to 255", Word(1) + Word(4) + "\x0E"s + std::string(255, 'y'),
       1, "`A14:" + std::string(250, 'y')},
      {"beyond the usable prompts", Word(0xFFFF) + Word(4), 40000, ""},
  };
  for (const DamagedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(c.file.data()), c.file.size());
    EXPECT_EQ(PromptFromImage(bytes, c.number), c.expected);
    // Lets go of the previous case's ENGLISH.RAL before it is written anew.
    ResetLanguage();
    work.Write("ENGLISH.RAL", c.file);
    LoadLanguage();
    EXPECT_EQ(GetPrompt(c.number), c.expected);
  }
}

}  // namespace
}  // namespace quelm
