// The control codes: ^F and ^K fields of the caller's record and figures
// of the system, the collectors after ^K[, ^K], ^K! and ^X, and the single
// control characters that act. Every table row is also written split at
// every byte.
#include "door/terminal/control_codes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "door/core/bbs_files.h"
#include "door/core/door_state.h"
#include "door/core/exit_info.h"
#include "door/core/language.h"
#include "door/core/ra_config.h"
#include "door/terminal/key_input.h"
#include "door/terminal/output_device.h"
#include "platform/runtime.h"
#include "support/language_files.h"
#include "support/output_device_table.h"
#include "support/temp_dir.h"
#include "tools/demo_bbs.h"

namespace quelm {
namespace {

using test::Caller;
using test::PipelineCase;

// Writes text holding control codes and compares the bytes the caller receives, and in some rows
// the screen and the colour, with what a table expects. SetUp only puts files into a temporary BBS
// folder; the door's own state is set by the function Bbs returns, which a row passes as its
// prepare step so that it runs after the fixture's reset. A setting made outside that step would
// be lost to the reset. The last test drives the fake console, clock and line directly, since its
// codes wait or end the session.
class ControlCodesTest : public test::PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    std::filesystem::create_directories(bbs.File("MSGBASE"));
    // The length is given, so zero bytes inside the record reach the file instead of ending the
    // string.
    bbs.Write("MSGBASE/MsgInfo.Bbs", std::string(reinterpret_cast<const char*>(DemoMessageInfo().bytes().data()),
                                                 MessageInfoRecord::kSize));
    bbs.Write("MSGBASE/USERS.BBS", DemoUsers(3));
    bbs.Write("fgroups.ra", DemoGroups(DemoFileGroups()));
    bbs.Write("MGROUPS.RA", DemoGroups(DemoMessageGroups()));
  }

  // The caller's record and the BBS's folders, after the fixture's reset.
  std::function<void()> Bbs(std::function<void(ExitInfoRecord&)> change = {}) {
    // Both captures outlive the call to Bbs: change is copied, and the fixture lives as long as
    // its test. The function can therefore run again for a later write and give the same record.
    return [this, change] {
      Door().WorkDir = bbs.DosDirectory();
      Door().SystemDir = bbs.DosDirectory();
      ConfigImage().SetMessageBaseDirectory(bbs.DosDirectory() + "MSGBASE\\");
      ExitInfoRecord& info = ExitInfo();
      info.SetCallerName("JOHN SMITH");
      info.SetCallerLocation("Springfield");
      info.SetDataPhone("555-1234");
      info.SetVoicePhone("555-9876");
      // Dates are stored as month, day, year; with date format 4 below, ^FF turns 12-25-93 into
      // 25-Dec-93.
      info.SetLastCallDate("12-25-93");
      info.SetLastCallTime("18:30");
      // The length of 4 is needed because the third byte is zero and would end a plain literal.
      // Flags are drawn with bit 0 first: 0x05 has bits 0 and 2 and shows as X-X-----, 0x80 shows
      // as -------X.
      info.SetFlagSets(std::string("\x05\x80\x00\xff", 4));
      info.SetNetmailCredit(12);
      info.SetMessagesPosted(7);
      info.SetHighRead(99);
      info.SetSecurityLevel(20);
      info.SetCallerCalls(42);
      info.SetUploadFiles(4);
      // The expected ratios fit a divisor of one more than the upload figure: 10 files down
      // against 4 up give 10 / 5 = 2 for ^F?, and 2048 KB against 0 give 2048 / 1 = 2048 for ^F@.
      info.SetUploadKilobytes(0);
      info.SetDownloadFiles(10);
      info.SetDownloadKilobytes(2048);
      info.SetMinutesUsedToday(15);
      info.SetPageLength(24);
      info.SetUserFlags1(0x08);
      info.SetUserFlags2(0x00);
      info.SetCallerHandle("Johnny");
      info.SetFirstCallDate("01-01-90");
      info.SetDateFormat(4);
      info.SetDownloadLimitK(500);
      info.SetCallerComment("a regular");
      info.SetCallerAddress1("1 Main St");
      info.SetSex(1);
      info.SetProtocolLetter('Z');
      // The record holds group numbers only, so the names Games and Local areas in the rows have
      // to come from the group files SetUp wrote.
      info.SetFileGroup(2);
      info.SetMessageGroup(1);
      info.SetMessageArea(3);
      info.SetFileArea(4);
      info.SetSystemCalls(1234);
      info.SetLastCaller("JANE DOE");
      info.SetSysopPages(2);
      info.SetTimeLeft(55);
      info.SetBaudRate(38400);
      info.SetEventTime("04:00");
      // Runs last, so a row can override any figure above, such as a group number or the caller's
      // name.
      if (change) change(info);
    };
  }

  test::TempDir bbs;
};

// A code and what the caller receives for it (an ANSI caller: nothing else
// is sent, since the colour does not change).
struct Expansion {
  std::string written;
  std::string sent;
};

TEST_F(ControlCodesTest, FCodesShowTheCallersRecord) {
  // The literals are split after the control byte because "\x06A" would be read as the single byte
  // 0x6A. ^F5 expects "Invalid  " since Bbs sets no birth date, padded to the nine characters of a
  // date. In the last row the second ^F is taken as the first one's code letter and gives nothing,
  // so the A after it is ordinary text.
  const std::vector<Expansion> codes = {
      {"\x06" "A", "JOHN SMITH"}, {"\x06" "a", "JOHN SMITH"}, {"\x06" "B", "Springfield"}, {"\x06" "C", "Unknown"},
      {"\x06" "D", "555-1234"}, {"\x06" "E", "555-9876"}, {"\x06" "F", "25-Dec-93"}, {"\x06" "G", "18:30"},
      {"\x06" "H", "X-X-----"}, {"\x06" "I", "-------X"}, {"\x06" "J", "--------"}, {"\x06" "K", "XXXXXXXX"},
      {"\x06" "L", "12"}, {"\x06" "M", "7"}, {"\x06" "N", "99"}, {"\x06" "O", "20"}, {"\x06" "P", "42"},
      {"\x06" "Q", "4"}, {"\x06" "R", "0"}, {"\x06" "S", "10"}, {"\x06" "T", "2048"}, {"\x06" "U", "15"},
      {"\x06" "V", "24"}, {"\x06" "W", "JOHN"}, {"\x06" "X", "ON "}, {"\x06" "Y", "OFF"}, {"\x06" "8", "OFF"},
      {"\x06" "3", "Johnny"}, {"\x06" "4", "01-Jan-90"}, {"\x06" "5", "Invalid  "}, {"\x06" "<", "DD-Mmm-YY"},
      {"\x06" "=", "OFF"}, {"\x06" ">", "Nobody"}, {"\x06" "?", "2"}, {"\x06" "@", "2048"}, {"\x06" "[", "500"},
      {"\x06" "]", "a regular"}, {"\x06" "$", "1 Main St"}, {"\x06" "'", "Male"}, {"\x06" "!", "Z"},
      {"\x06" "#", "Games"}, {"\x06" ")", "Local areas"}, {"\x06" "*", "2"}, {"\x06" "+", "1"},
      // Letters outside the table are taken and give nothing.
      {"\x06" "7", ""}, {"\x06" "9", ""}, {"\x06" ":", ""}, {"x\x06" "\x06" "A", "xA"},
  };
  for (const Expansion& code : codes) {
    Check({.name = code.written, .written = code.written, .sent = code.sent, .prepare = Bbs()});
  }
}

// The day, date and time rows rest on the fixture's fake clock standing at noon on Tuesday, 22
// December 2026, so moving that clock breaks them. ^K] takes three characters as a prompt number:
// 068 inserts prompt 68, while 0A8 is taken whole and gives nothing because of its letter.
TEST_F(ControlCodesTest, KCodesShowTheSystem) {
  const std::vector<Expansion> codes = {
      {"\x0b" "1", "3"}, {"\x0b" "2", "4"}, {"\x0b" "A", "1234"}, {"\x0b" "B", "JANE DOE"}, {"\x0b" "C", "30"},
      {"\x0b" "D", "5"}, {"\x0b" "E", "42"}, {"\x0b" "F", "2"}, {"\x0b" "G", "Tuesday"}, {"\x0b" "H", "3"},
      {"\x0b" "I", "12:00"}, {"\x0b" "J", "22-Dec-26"}, {"\x0b" "M", "15"}, {"\x0b" "N", "00"}, {"\x0b" "O", "55"},
      {"\x0b" "P", "00"}, {"\x0b" "R", "38400"}, {"\x0b" "s", "Tue"}, {"\x0b" "V", "04:00"}, {"\x0b" "W", "01"},
      {"\x0b" "Q", ""}, {"\x0b" "]" "068", "YN= Continue? [Yes/no/=]"}, {"\x0b" "]" "0A8", ""},
  };
  for (const Expansion& code : codes) {
    Check({.name = code.written, .written = code.written, .sent = code.sent, .prepare = Bbs()});
  }
}

TEST_F(ControlCodesTest, FiguresOfOddRecordsAndMissingFiles) {
  // The negative of this value does not fit in 32 bits, which is what the row for the lowest
  // figures is about.
  constexpr int32_t kLowest = std::numeric_limits<int32_t>::min();
  CheckAll({
      {.name = "no uploads", .written = "\x06?", .sent = "10", .prepare = Bbs([](ExitInfoRecord& info) {
         // 10 / (0 + 1) = 10.
         info.SetUploadFiles(0);
       })},
      {.name = "uploads of -1", .written = "\x06?\x06@", .sent = "107", .prepare = Bbs([](ExitInfoRecord& info) {
         // One more than -1 is 0, which cannot divide. Both ratios are then expected undivided, 10
         // and 7, which stand next to each other as 107.
         info.SetUploadFiles(-1);
         info.SetUploadKilobytes(-1);
         info.SetDownloadKilobytes(7);
       })},
      {.name = "the lowest figures", .written = "\x06?", .sent = "2147483648", .prepare = Bbs([](ExitInfoRecord& info) {
         // With uploads of -2 the divisor is -1, and -2147483648 / -1 = 2147483648. That is one
         // past the largest int32_t, so the division has to be done in a wider type.
         info.SetDownloadFiles(kLowest);
         info.SetUploadFiles(-2);
       })},
      {.name = "a name without a space", .written = "\x06W", .sent = "PRINCE",
       .prepare = Bbs([](ExitInfoRecord& info) { info.SetCallerName("PRINCE"); })},
      {.name = "node 12", .written = "\x0bW", .sent = "12", .prepare = [this] {
         Bbs()();
         Door().NodeNumber = 12;
       }},
      {.name = "a forward name", .written = "\x06=\x06>", .sent = "ON SYSOP",
       .prepare = Bbs([](ExitInfoRecord& info) { info.SetMailForwardTo("SYSOP"); })},
      {.name = "group 0 and a group past the end", .written = "[\x06#][\x06)]", .sent = "[][]",
       .prepare = Bbs([](ExitInfoRecord& info) {
         // Group 0 and a number beyond the list both give an empty name; the brackets in the
         // written text show that nothing stands between them.
         info.SetFileGroup(0);
         info.SetMessageGroup(9);
       })},
      {.name = "control characters in a field", .written = "\x06" "A", .sent = "EVIL[6n",
       .prepare = Bbs([](ExitInfoRecord& info) { info.SetCallerName("EVIL\x1b[6n\x18"); })},
      {.name = "no message base", .written = "\x0b" "C\x0b" "D\x0b" "E\x0b" "H", .sent = "0000", .prepare = [this] {
         Bbs()();
         // Has to follow Bbs()(), which sets the directory to the real message base. The four
         // figures read from there then show as 0 instead of failing the write.
         ConfigImage().SetMessageBaseDirectory(bbs.DosDirectory() + "NOWHERE\\");
       }},
  });
}

TEST_F(ControlCodesTest, CollectorsAndSingleControls) {
  std::vector<std::string> commands;
  // Each run of this step installs the runner again, but the runs append to one vector, so the
  // check after the table sees the commands of whole and split writes together.
  const auto with_commands = [this, &commands] {
    Bbs()();
    // Without this setting ^X is dropped and the text after it is shown, bar included, as the row
    // "^X not allowed" expects.
    ConfigImage().SetDosCommandsInText(1);
    // The view is copied into a string of the vector's own, so nothing depends on the collector's
    // buffer after the call.
    SetDosCommandRunner([&commands](std::string_view command) { commands.emplace_back(command); });
  };
  bbs.Write("NEWS.TXT", "Today's news");
  // A colour is two hex digits, background then foreground: 1E gives attribute 0x1E. For a plain
  // caller the attribute still changes though nothing is sent. A bar ends a collected command or
  // file name, and the text after it (cd or !) shows that ordinary output resumes there. The bell
  // goes down the line but takes no place on the screen.
  CheckAll({
      {.name = "colour", .written = "\x0b[1Ex", .rows = {{1, "x"}}, .attribute = 0x1E, .prepare = Bbs()},
      {.name = "colour with a letter that is no digit", .written = "\x0b[1Gx", .attribute = 0x01, .prepare = Bbs()},
      {.name = "colour for a plain caller", .written = "\x0b[1E", .sent = "", .attribute = 0x1E,
       .caller = Caller::kPlain, .prepare = Bbs()},
      {.name = "bell", .written = "a\x07" "b", .sent = "a\x07" "b", .rows = {{1, "ab"}}, .prepare = Bbs()},
      {.name = "^Z", .written = "a\x1a" "b", .sent = "ab", .prepare = Bbs()},
      {.name = "^X not allowed", .written = "\x18" "dir|", .sent = "dir|", .prepare = Bbs()},
      {.name = "^X allowed", .written = "ab\x18" "dir|cd", .sent = "abcd", .rows = {{1, "abcd"}},
       .prepare = with_commands},
      {.name = "a file", .written = "\x0b!" + bbs.DosDirectory() + "NEWS.TXT|!", .sent = "Today's news!",
       .prepare = Bbs()},
      {.name = "no such file", .written = "\x0b!" + bbs.DosDirectory() + "NONE.TXT|!", .sent = "!",
       .prepare = Bbs()},
  });
  // Each whole write and each split ran the command once.
  ASSERT_FALSE(commands.empty());
  // An empty list would pass this loop unseen, hence the assertion before it.
  for (const std::string& command : commands) EXPECT_EQ(command, "dir");

  // Emptied so that the count below is of this one write.
  commands.clear();
  with_commands();
  // Text past kMaxCollectedText is cut off: the command still runs once, with its first
  // characters, and the rest neither reaches a second command nor stops the first.
  Write("\x18" + std::string(100, 'x') + "|");
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0], std::string(kMaxCollectedText, 'x'));
}

// A language that colours its month names, and a prompt of the sysop's that
// rings.
constexpr PromptNumber kRingingPrompt = 300;
// Writes a language file into the BBS folder and makes it the language in use. The month names
// keep their default text and gain colour 14, so any difference in a date can only come from the
// colour. The options have to be set before LoadLanguage runs.
void LoadColouredLanguage(const test::TempDir& bbs) {
  std::vector<std::pair<uint16_t, test::RalPrompt>> prompts;
  for (uint16_t month = 1; month <= 12; ++month) {
    const auto number = static_cast<PromptNumber>(prompt::kMonthNames + month);
    prompts.push_back({number, {14, std::string(DefaultPrompt(number))}});
  }
  prompts.push_back({kRingingPrompt, {14, "Ring\x07 now"}});
  bbs.Write("COLOURED.RAL", test::RalFile(400, prompts));
  LanguageOptions().ShowLanguageWarnings = false;
  LanguageOptions().DefaultPromptFile = bbs.DosDirectory() + "COLOURED.RAL";
  LoadLanguage();
  // Proves that the file was really loaded; with the default month names, which have no colour,
  // the date rows would pass without testing anything.
  ASSERT_EQ(GetPrompt(prompt::kMonthNames + 12), "`A14:Dec") << "the language in use";
}

// What a code inserts is sent as it stands, so a date takes the month names
// without their colour codes, and a prompt without its own; but a prompt's
// control characters are the sysop's, and a ^G in it rings.
TEST_F(ControlCodesTest, DatesAndPromptsOfALanguageWithColours) {
  // Loads the language in each prepare step, after the record is filled. The birth and
  // subscription dates are set here because Bbs leaves them out, and ^F5 and ^F6 would otherwise
  // show an invalid date.
  const auto coloured = [this] {
    Bbs([](ExitInfoRecord& info) {
      info.SetBirthDate("06-15-80");
      info.SetSubscriptionDate("03-01-27");
    })();
    LoadColouredLanguage(bbs);
  };
  // Octal escapes: a hex one would take the code letter as a digit.
  const std::vector<Expansion> codes = {
      {"\013J", "22-Dec-26"}, {"\006F", "25-Dec-93"}, {"\0064", "01-Jan-90"},
      {"\0065", "15-Jun-80"}, {"\0066", "01-Mar-27"}, {"\013]300", "Ring\a now"},
  };
  for (const Expansion& code : codes) {
    // The bell is among the bytes sent but is not drawn, so the screen row for the ringing prompt
    // differs from what the line carries.
    Check({.name = code.written,
           .written = code.written,
           .sent = code.sent,
           .rows = {{1, code.sent == "Ring\a now" ? "Ring now" : code.sent}},
           .prepare = coloured});
  }
  // A caller's text may insert the prompt, but it does not ring.
  test::ResetDoorUnits();
  test::ActivateDoor(Caller::kAnsi);
  coloured();
  // Discards what setting up may have sent, so the next TakeSent holds the prompt alone.
  fakes.line.TakeSent();
  WriteCallerText("\013]300");
  EXPECT_EQ(fakes.line.TakeSent(), "Ring now");
  // The language is shared state and would carry its colours into later tests.
  ResetLanguage();
}

TEST_F(ControlCodesTest, CodesThatWaitHangUpOrAreSwitchedOff) {
  test::ActivateDoor(Caller::kAnsi);
  // ^A waits for Enter. The keys typed before it and Enter itself have to be used up, so both the
  // console's queue and the door's own key buffer are checked below.
  fakes.console.Type("ab\r");
  Write("\x01");
  EXPECT_TRUE(fakes.console.keys.empty());
  EXPECT_TRUE(KeyInput().LocalKeyBuffer.empty());

  // The pause of ^W is measured on the fake clock, so the test does not wait for it in real time.
  const int64_t before = fakes.clock.MonotonicNanoseconds();
  Write("\x17");
  EXPECT_GE(fakes.clock.MonotonicNanoseconds() - before, 900'000'000);

  fakes.line.TakeSent();
  // With the codes off, the same bytes must pass through untouched: ^KX must not hang up and ^A
  // must not wait for a key that never comes. They are switched on again before the hang-up below.
  ControlCodeOptions().ControlCodes = false;
  Write("\x06" "A\x0b" "X\x01");
  EXPECT_EQ(fakes.line.TakeSent(), "\x06" "A\x0b" "X\x01");
  ControlCodeOptions().ControlCodes = true;

  // The line drops, and the session ends at the next poll.
  EXPECT_THROW(Write("\x0b" "X"), platform::ProgramEnd);
  // ProgramEnd alone could have another cause; the dropped DTR shows that the code hung up the
  // line.
  EXPECT_TRUE(fakes.line.dtr_dropped);
}

}  // namespace
}  // namespace quelm
