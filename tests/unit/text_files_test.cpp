// Text files: which version is found for each terminal kind, paging with
// the continue prompt, stop keys, and files named inside files.
#include "door/text/text_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door/core/door_state.h"
#include "door/core/exit_info.h"
#include "door/core/language.h"
#include "door/core/ra_config.h"
#include "door/supervision/sysop_keys.h"
#include "door/terminal/output_device.h"
#include "door/terminal/screen.h"
#include "door/terminal/stop_keys.h"
#include "platform/local_screen.h"
#include "platform/runtime.h"
#include "support/door_fixture.h"
#include "support/language_files.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

using test::Caller;

// The temporary folder plays the BBS disk, with one folder for each place a text file is looked
// for. Tests name it by its DOS path to the door and by its host path when they write files.
class TextFilesTest : public test::DoorTest {
 protected:
  // May be called again after ResetDoorUnits, as the table tests do: folders that exist already
  // are left as they are. The page length of 24 is what the paging tests count with.
  void Activate(Caller caller, bool rip = false) {
    test::ActivateDoor(caller);
    Terminal().Graphics.Rip = rip;
    Door().HomeDir = bbs.DosDirectory() + "HOME\\";
    ConfigImage().SetTextFileDirectory(bbs.DosDirectory() + "SYSTEXT\\");
    ExitInfo().SetPageLength(24);
    for (const char* folder : {"LANG", "HOME", "SYSTEXT"}) std::filesystem::create_directories(bbs.File(folder));
    // Drops what was sent during activation, so that Sent() returns the bytes of the display under
    // test alone.
    fakes.line.TakeSent();
  }
  // The language's text folder is read from the language record.
  void LanguageFolder() {
    // Written in lower case and without a closing backslash, while the folder on disk is LANG, so
    // a lookup has to cope with both.
    LanguageRecord record;
    record.SetTextDirectory(bbs.DosDirectory() + "lang");
    // CurrentLanguage() hands out a const reference, so the record is replaced through a cast. The
    // other fields become those of a fresh record.
    const_cast<LanguageRecord&>(CurrentLanguage()) = record;
  }
  std::string Sent() { return fakes.line.TakeSent(); }

  test::TempDir bbs;
};

TEST_F(TextFilesTest, TheVersionForTheTerminalIsFound) {
  // Each case lists competing files, and the expected text tells which one won; an empty text
  // stands for not found.
  struct FindCase {
    const char* name;
    Caller caller;
    bool rip;
    std::vector<std::string> files;  // in the folders named
    std::string shown;
  };
  const std::vector<FindCase> cases = {
      {"ANSI: .YRV before .ANS", Caller::kAnsi, false, {"LANG/WELCOME.YRV", "LANG/welcome.ans"}, "WELCOME.YRV"},
      {"plain: .ASC before .YRV", Caller::kPlain, false, {"LANG/WELCOME.YRV", "LANG/WELCOME.ASC"}, "WELCOME.ASC"},
      {"plain: .YRV when alone", Caller::kPlain, false, {"LANG/WELCOME.YRV", "LANG/WELCOME.ANS"}, "WELCOME.YRV"},
      {"RIP first", Caller::kAnsi, true, {"LANG/WELCOME.YRV", "LANG/WELCOME.RIP"}, "WELCOME.RIP"},
      {"AVATAR: .AVT", Caller::kAvatar, false, {"LANG/WELCOME.ASC", "LANG/Welcome.Avt"}, "Welcome.Avt"},
      {"the language's folder first", Caller::kAnsi, false, {"HOME/WELCOME.YRV", "LANG/WELCOME.ASC"}, "WELCOME.ASC"},
      {"then the program's", Caller::kAnsi, false, {"HOME/WELCOME.ANS", "SYSTEXT/WELCOME.YRV"}, "WELCOME.ANS"},
      {"then the BBS's text folder", Caller::kPlain, false, {"SYSTEXT/WELCOME.ANS", "SYSTEXT/WELCOME.ASC"},
       "WELCOME.ASC"},
      {"ANSI is not shown to a plain caller", Caller::kPlain, false, {"HOME/WELCOME.ANS"}, ""},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::ResetDoorUnits();
    // The files of the case before must go, or one of them could win the search in this one.
    std::filesystem::remove_all(bbs.path());
    std::filesystem::create_directories(bbs.path());
    Activate(c.caller, c.rip);
    LanguageFolder();
    // Each file holds its own name without the folder: LANG/welcome.ans contains "welcome.ans".
    // The bytes sent therefore show which file was opened, down to its upper and lower case.
    for (const std::string& file : c.files) bbs.Write(file, file.substr(file.find('/') + 1));
    const uint8_t result = ShowTextFile("WELCOME", "", false);
    EXPECT_EQ(result, c.shown.empty() ? text_file_result::kNotFound : text_file_result::kShown);
    EXPECT_EQ(Sent(), c.shown);
    // Checked after the not-found case too: neither way out may leave the display marked as
    // running.
    EXPECT_FALSE(TextFileDisplayInProgress());
  }
}

TEST_F(TextFilesTest, ANameWithAPathOrExtensionIsTakenAsItIs) {
  Activate(Caller::kAnsi);
  bbs.Write("NEWS.TXT", "news");
  // A decoy: it would be shown if an extension were still tried behind a name that has one. The
  // request in lower case also has to match NEWS.TXT on disk.
  bbs.Write("NEWS.TXT.ANS", "wrong");
  EXPECT_EQ(ShowTextFile(bbs.DosDirectory() + "news.txt", "", false), text_file_result::kShown);
  EXPECT_EQ(Sent(), "news");
}

// A sysop may link a screen elsewhere, or to /dev/null to do without it;
// a FIFO (here with a writer that says nothing) or a device such as
// /dev/zero would never end, so it counts as missing, the next folder's
// file is shown instead, and the log names it.
TEST_F(TextFilesTest, AFifoOrADeviceIsMissingAndDevNullIsEmpty) {
  Activate(Caller::kAnsi);
  ConfigImage().SetLogFile(bbs.DosDirectory() + "RA.LOG");
  bbs.Write("SYSTEXT/ART.ANS", "shared art");
  ASSERT_EQ(mkfifo(bbs.File("HOME/FIFO.ANS").c_str(), 0600), 0);
  // Opening for both reading and writing does not wait for a partner on Linux, and makes this test
  // the silent writer. A reader that opened the FIFO would then wait for data instead of seeing
  // its end.
  const int silent_writer = open(bbs.File("HOME/FIFO.ANS").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(silent_writer, 0);
  std::filesystem::create_symlink("/dev/zero", bbs.File("HOME/ZERO.ANS"));
  std::filesystem::create_symlink("/dev/null", bbs.File("HOME/EMPTY.ANS"));
  std::filesystem::create_symlink(bbs.File("SYSTEXT/ART.ANS"), bbs.File("HOME/ART.ANS"));
  bbs.Write("SYSTEXT/FIFO.ANS", "after the FIFO");
  bbs.Write("SYSTEXT/ZERO.ANS", "after the device");
  struct Case {
    std::string name;
    uint8_t result;
    const char* shown;
  };
  // FIFO and ZERO fall through to the copies in SYSTEXT. The last case gives a full path, which
  // leaves no other folder to try, so the result is not found.
  const Case cases[] = {
      {"ART", text_file_result::kShown, "shared art"},
      {"EMPTY", text_file_result::kShown, ""},
      {"FIFO", text_file_result::kShown, "after the FIFO"},
      {"ZERO", text_file_result::kShown, "after the device"},
      {bbs.DosDirectory() + "HOME\\FIFO.ANS", text_file_result::kNotFound, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShowTextFile(c.name, "", false), c.result);
    EXPECT_EQ(Sent(), c.shown);
  }
  close(silent_writer);
  const std::string log = bbs.Read("RA.LOG");
  EXPECT_NE(log.find("RA01 " + bbs.File("HOME/FIFO.ANS") + " is a FIFO or device: not shown.\r\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("RA01 " + bbs.File("HOME/ZERO.ANS") + " is a FIFO or device: not shown.\r\n"), std::string::npos)
      << log;
  // /dev/null is a device as well, but a permitted one, so showing EMPTY must leave no line in the
  // log.
  EXPECT_EQ(log.find("EMPTY"), std::string::npos) << log;
}

std::string Lines(int count) {
  std::string text;
  for (int line = 1; line <= count; ++line) text += "line " + std::to_string(line) + "\r\n";
  return text;
}

TEST_F(TextFilesTest, PagesStopAtTheContinuePrompt) {
  struct PageCase {
    std::string keys;
    bool extended_key_first;  // an arrow key, which the prompt ignores
    uint8_t result;
    int lines_shown;
    int prompts;
  };
  // With a page length of 24 the prompt comes after 23 lines, so three prompts stand at 23, 46 and
  // 69. N at the third leaves 69 lines shown; = ends the prompting, so the one due at 92 never
  // comes and all 100 lines appear.
  const PageCase cases[] = {
      {"Y\r=", false, text_file_result::kShown, 100, 3},
      {"y\rN", false, text_file_result::kStoppedAtPrompt, 69, 3},
      {"x=", true, text_file_result::kShown, 100, 1},
      {"n", false, text_file_result::kStoppedAtPrompt, 23, 1},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.keys);
    test::ResetDoorUnits();
    Activate(Caller::kAnsi);
    bbs.Write("LONG.TXT", Lines(100));
    // Pressed before the other keys are typed, so the prompt meets the arrow key first; the x
    // after it is no answer either, and only = moves the display on.
    if (c.extended_key_first) fakes.console.Press(75);
    fakes.console.Type(c.keys);
    const uint8_t result = ShowTextFile(bbs.DosDirectory() + "LONG.TXT", "", true);
    const std::string sent = Sent();
    EXPECT_EQ(result, c.result);
    int prompts = 0;
    // The search resumes one character past each hit, or it would find the same prompt for ever.
    for (size_t at = sent.find("Continue?"); at != std::string::npos; at = sent.find("Continue?", at + 1)) ++prompts;
    EXPECT_EQ(prompts, c.prompts);
    EXPECT_NE(sent.find("line " + std::to_string(c.lines_shown) + "\r\n"), std::string::npos);
    // The line after the last one expected must be missing. For the cases that show all 100 lines
    // this holds anyway, and the prompt count is what tells them apart.
    EXPECT_EQ(sent.find("line " + std::to_string(c.lines_shown + 1) + "\r\n"), std::string::npos);
  }
}

TEST_F(TextFilesTest, TheContinuePromptIsErasedAsWideAsItShows) {
  Activate(Caller::kAnsi);
  // A coloured prompt with its answer keys in front: the colour code goes
  // behind them and takes no place on the screen.
  bbs.Write("TEST.RAL", test::RalFile(68, {{68, {14, "YN= Continue? [Yes/no/=]\xFF"}}}));
  bbs.Write("LANGUAGE.RA", test::LanguageRaRecord("Test", bbs.DosDirectory() + "TEST.RAL"));
  Door().WorkDir = bbs.DosDirectory();
  ExitInfo().SetLanguageNumber(1);
  LanguageOptions().ShowLanguageWarnings = false;
  // The work folder, the language number and both files have to be in place by now, since loading
  // reads them.
  LoadLanguage();
  // Makes sure the loaded prompt does contain a colour code; without one the width check below
  // would prove nothing.
  ASSERT_NE(GetPrompt(prompt::kContinue).find("`A14:"), std::string::npos);
  bbs.Write("LONG.TXT", Lines(30));
  fakes.console.Type("N");
  EXPECT_EQ(ShowTextFile(bbs.DosDirectory() + "LONG.TXT", "", true), text_file_result::kStoppedAtPrompt);
  const std::string sent = Sent();
  const size_t prompt = sent.find("Continue? [Yes/no/=]");
  ASSERT_NE(prompt, std::string::npos);
  std::string erase;
  // One backspace, blank, backspace for each of the 20 visible characters of "Continue?
  // [Yes/no/=]".
  for (int i = 0; i < 20; ++i) erase += "\b \b";
  EXPECT_NE(sent.find(erase, prompt), std::string::npos);
  // A twenty-first step would mean that the colour code or the answer keys were counted as part of
  // the width.
  EXPECT_EQ(sent.find(erase + "\b \b", prompt), std::string::npos);
  EXPECT_EQ(platform::Screen().CursorColumn(), 1);
}

TEST_F(TextFilesTest, LongLinesCountAsTwoRowsAndShortPagesDoNotStop) {
  Activate(Caller::kAnsi);
  // Lines of 80 characters take two rows each: the 80th character of the
  // twelfth fills the page of 24.
  std::string wide;
  // Line n is made of the n-th letter after 'a', so the twelfth is all m and the thirteenth all n,
  // and a search for 80 equal letters finds just one line.
  for (int line = 1; line <= 13; ++line) wide += std::string(80, static_cast<char>('a' + line)) + "\r\n";
  bbs.Write("WIDE.TXT", wide);
  fakes.console.Type("N");
  EXPECT_EQ(ShowTextFile(bbs.DosDirectory() + "WIDE.TXT", "", true), text_file_result::kStoppedAtPrompt);
  const std::string sent = Sent();
  // Eleven lines take 22 rows and the wrap at the end of the twelfth makes 23, the count at which
  // a page of short lines stops. The twelfth is thus complete and the thirteenth not begun.
  EXPECT_NE(sent.find(std::string(80, 'a' + 12)), std::string::npos);
  EXPECT_EQ(sent.find(std::string(80, 'a' + 13)), std::string::npos);

  // Page lengths of 0 and 1 turn paging off. No key is waiting here, and the text must arrive byte
  // for byte, with no prompt in it.
  for (const uint16_t page_length : {uint16_t{0}, uint16_t{1}}) {
    ExitInfo().SetPageLength(page_length);
    bbs.Write("LONG.TXT", Lines(100));
    EXPECT_EQ(ShowTextFile(bbs.DosDirectory() + "LONG.TXT", "", true), text_file_result::kShown);
    EXPECT_EQ(Sent(), Lines(100));
  }
}

TEST_F(TextFilesTest, AStopKeyEndsTheDisplay) {
  Activate(Caller::kAnsi);
  bbs.Write("LONG.TXT", Lines(100));
  fakes.console.Type("s");
  // The result is the stop key itself, not one of the text_file_result values. Paging is off, so
  // the key can only act as a stop key.
  EXPECT_EQ(ShowTextFile(bbs.DosDirectory() + "LONG.TXT", "sS", false), 's');
  EXPECT_EQ(Sent().find("line 100"), std::string::npos);
  // The stop keys belong to the one display and are gone when it ends, even when a key cut it
  // short.
  EXPECT_TRUE(StopKeys().empty());
  EXPECT_FALSE(TextFileDisplayInProgress());
}

TEST_F(TextFilesTest, FilesNamedInsideAFileAreShownInIt) {
  Activate(Caller::kAnsi);
  bbs.Write("INNER.TXT", "inner");
  // A name stands between "\x0b!" and "|". INNER.TXT is replaced by its text, while the missing
  // NONE adds nothing and does not stop the outer file: "outer[", "inner", "]", "end".
  bbs.Write("OUTER.TXT", "outer[\x0b!" + bbs.DosDirectory() + "INNER.TXT|]\x0b!" + bbs.DosDirectory() + "NONE|end");
  EXPECT_EQ(ShowTextFile(bbs.DosDirectory() + "OUTER.TXT", "sS", true), text_file_result::kShown);
  EXPECT_EQ(Sent(), "outer[inner]end");
  // A file that names itself is shown a few levels deep, not for ever.
  bbs.Write("SELF.TXT", "x\x0b!" + bbs.DosDirectory() + "SELF.TXT|");
  EXPECT_EQ(ShowTextFile(bbs.DosDirectory() + "SELF.TXT", "", false), text_file_result::kShown);
  // One x for each level: eight copies are shown and the ninth is not opened. The outermost call
  // still reports the file as shown.
  EXPECT_EQ(Sent(), "xxxxxxxx");
  // A missing file leaves no display in progress, so a later one gets its stop keys.
  EXPECT_EQ(ShowTextFile("NONE", "sS", true), text_file_result::kNotFound);
  EXPECT_FALSE(TextFileDisplayInProgress());
}

TEST_F(TextFilesTest, TheLockoutScreenComesFromTheSysopsKeys) {
  InstallTextFileDisplay();
  Activate(Caller::kAnsi);
  // Only the BBS's text folder has a LOCKOUT file, so the search has to get as far as that folder.
  bbs.Write("SYSTEXT/LOCKOUT.ANS", "You are locked out.");
  // Only the end of the program is caught; another exception fails the test. What was sent before
  // the end can still be read afterwards.
  try {
    LockOutCaller();
  } catch (const platform::ProgramEnd&) {
    // The caller is hung up after the screen.
  }
  EXPECT_NE(Sent().find("You are locked out."), std::string::npos);
}

}  // namespace
}  // namespace quelm
