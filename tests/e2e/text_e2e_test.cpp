// Text content at the built door, with a caller on a socket whose terminal
// an independent emulator shows: an ANSI picture shown page by page from a
// sysop's macro and stopped with a stop key, the lockout screen by terminal
// kind, a node message with a pause, and wall lines and a node message
// that try to act on the system with CONFIG.RA letting text run commands.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door/core/ra_config.h"
#include "support/caller.h"
#include "support/demo_bbs_run.h"
#include "support/door_run.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/wall_checks.h"
#include "tools/demo_bbs.h"

namespace quelm {
namespace {

using namespace std::chrono_literals;
using test::DoorProcess;
using test::RemoteCaller;
using test::ScreenDump;
using test::kScreenWait;
using test::kExitWait;
using namespace test::xterm;

// Sixty rows of coloured blocks, each row numbered.
std::string AnsiPicture() {
  std::string picture = "\x1b[2J\x1b[H";
  for (int row = 1; row <= 60; ++row) {
    const std::string number = (row < 10 ? "0" : "") + std::to_string(row);
    picture += "\x1b[1;3" + std::to_string(1 + row % 7) + "m\xdb\xdb\xb2\xb1\xb0 art row " + number + " \xb0\xb1\xb2\xdb\xdb";
    picture += "\x1b[0;44m    \x1b[0m\r\n";
  }
  return picture;
}

bool HasControlOtherThanLineMoves(std::string_view bytes) {
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    if ((b < 0x20 || b == 0x7F) && b != '\r' && b != '\n' && b != '\b' && b != 0x1B) return true;
  }
  return false;
}

class TextRunTest : public test::DemoBbsRun {
 protected:
  // Makes the demo BBS with the options, changes its configuration, and
  // starts the door with the caller on a socket.
  void Start(const std::function<void(ConfigRaImage&)>& configure = {}) {
    options_.remote = true;
    ASSERT_NO_FATAL_FAILURE(MakeBbs());
    if (configure) {
      const std::string bytes = bbs_.Read("CONFIG.RA");
      ConfigRaImage config;
      std::copy_n(bytes.begin(), std::min(bytes.size(), ConfigRaImage::kSize), config.bytes().begin());
      configure(config);
      bbs_.Write("CONFIG.RA", std::string(config.bytes().begin(), config.bytes().end()));
    }
    caller_ = RemoteCaller::OnSocketPair();
    door_ = StartFor(*caller_, Run(Environment("fd:3")));
  }

  void WaitForScreen(const std::function<bool(const ScreenDump&)>& wanted, const std::string& what) {
    DemoBbsRun::WaitForScreen(*door_, *caller_, wanted, what);
  }
  void WaitForText(const std::string& text, const std::string& what) {
    WaitForScreen(
        [&](const ScreenDump& d) {
          for (int row = 1; row <= 25; ++row) {
            if (d.RowText(row).find(text) != std::string::npos) return true;
          }
          return false;
        },
        what);
  }
  void WaitForMenu() { WaitForText("NEW LINE", "the menu"); }
  // The caller's terminal shows what the local screen shows, above the
  // status line.
  void ExpectScreensAlike(int rows = 23) {
    std::optional<ScreenDump> dump;
    const bool alike = caller_->WaitUntil(*door_, [&] {
      dump = door_->Dump();
      return dump && test::CallerShowsScreen(caller_->screen(), *dump, rows);
    }, kScreenWait);
    ASSERT_TRUE(dump);
    EXPECT_TRUE(alike) << test::CallerShowsScreen(caller_->screen(), *dump, rows) << ScreenText(dump);
  }
  // The menu has EXIT chosen from the start: Enter leaves. Keys typed while
  // a display ends are flushed, so Enter is pressed until the door ends.
  void ExpectLockoutScreen(DemoTerminal terminal, const std::string& shown);
  void CallerLeaves() {
    for (int attempt = 0; attempt < 20; ++attempt) {
      caller_->Send("\r");
      if (const std::optional<int> code = caller_->WaitForExit(*door_, 1s)) {
        EXPECT_EQ(*code, 0);
        return;
      }
    }
    ADD_FAILURE() << "the door did not end" << ScreenText(door_->Dump());
  }
  std::string CallerScreenText() const {
    std::string text;
    for (int row = 1; row <= 25; ++row) text += caller_->screen().RowText(row) + "\n";
    return text;
  }

  std::unique_ptr<RemoteCaller> caller_;
  std::unique_ptr<DoorProcess> door_;
};

TEST_F(TextRunTest, AnAnsiPictureIsShownPageByPageAndStoppedWithAStopKey) {
  // Without the status line both screens have 25 rows, so a page of 24
  // lines looks the same on both.
  options_.status_page = 10;
  std::filesystem::create_directories(bbs_.File("TEXT"));
  bbs_.Write("TEXT/ART.ANS", AnsiPicture());
  bbs_.Write("TEXT/ART.ASC", "the plain version");
  Start([](ConfigRaImage& config) { config.SetSysopMacro(2, "#ART"); });
  WaitForMenu();
  door_->TypeOnConsole("\x1b[1;3Q");  // ALT-F2

  // The page is full after 23 lines, with the prompt on the 24th.
  const auto prompt_shown = [&](int row) {
    return caller_->screen().RowText(row).find("Continue? [Yes/no/=]") != std::string::npos;
  };
  ASSERT_TRUE(caller_->WaitUntil(*door_, [&] { return prompt_shown(24); }, kScreenWait)) << CallerScreenText();
  EXPECT_NE(caller_->screen().RowText(23).find("art row 23"), std::string::npos) << CallerScreenText();
  EXPECT_EQ(caller_->received().find("art row 24"), std::string::npos);
  ExpectScreensAlike(25);

  caller_->Send("Y");
  ASSERT_TRUE(caller_->WaitUntil(
      *door_, [&] { return caller_->received().find("art row 46") != std::string::npos && prompt_shown(25); },
      kScreenWait))
      << CallerScreenText();
  // The second page goes on below the first prompt, which was erased.
  EXPECT_NE(caller_->screen().RowText(24).find("art row 46"), std::string::npos) << CallerScreenText();
  EXPECT_EQ(caller_->received().find("art row 47"), std::string::npos);
  ExpectScreensAlike(25);

  // Non-stop, and at once the stop key: the rest is never shown.
  caller_->Send("=s");
  CallerLeaves();
  EXPECT_EQ(caller_->received().find("art row 60"), std::string::npos);
  EXPECT_EQ(caller_->received().find("the plain version"), std::string::npos);
}

// A long file from a sysop's macro, non-stop from its first prompt: a stop
// key the caller types while it streams stops it, and the rest never comes.
TEST_F(TextRunTest, AStopKeyTypedDuringALongFileStopsIt) {
  options_.status_page = 10;
  std::filesystem::create_directories(bbs_.File("TEXT"));
  constexpr int kRows = 100000;
  std::string rows;
  for (int row = 1; row <= kRows; ++row) rows += "long file row " + std::to_string(row) + "\r\n";
  bbs_.Write("TEXT/LONG.ASC", rows);
  Start([](ConfigRaImage& config) { config.SetSysopMacro(2, "#LONG"); });
  WaitForMenu();
  door_->TypeOnConsole("\x1b[1;3Q");  // ALT-F2
  const auto received = [&](const std::string& text) { return caller_->received().find(text) != std::string::npos; };
  ASSERT_TRUE(caller_->WaitUntil(
      *door_, [&] { return received("Continue? [Yes/no/=]"); }, kScreenWait))
      << CallerScreenText();

  caller_->Send("=");
  ASSERT_TRUE(caller_->WaitUntil(
      *door_, [&] { return received("long file row 1000\r\n"); }, kScreenWait))
      << CallerScreenText();
  caller_->Send("s");
  CallerLeaves();
  EXPECT_FALSE(received("long file row " + std::to_string(kRows) + "\r\n"));
}

// The sysop locks the caller out: the lockout file for the caller's
// terminal is shown, and the sysop's own text keeps every code (the
// backquote repeat makes an ESC, a file named inside is shown in it).
void TextRunTest::ExpectLockoutScreen(DemoTerminal terminal, const std::string& shown) {
  options_.terminal = terminal;
  std::filesystem::create_directories(bbs_.File("TEXT"));
  bbs_.Write("TEXT/LOCKOUT.ANS", "`D27,1:[1;31mlocked out in colour\r\n\x0b!NOTE|");
  bbs_.Write("TEXT/LockOut.Asc", "locked out plainly\r\n\x0b!NOTE|");
  bbs_.Write("TEXT/NOTE.ASC", "call again next week");
  Start();
  WaitForMenu();
  door_->TypeOnConsole(kAltL);
  EXPECT_EQ(caller_->WaitForExit(*door_, kExitWait), 0);
  const std::string& received = caller_->received();
  EXPECT_NE(received.find(shown + "\r\n"), std::string::npos) << ::testing::PrintToString(received);
  EXPECT_NE(received.find("call again next week"), std::string::npos);
  EXPECT_EQ(received.find("Sorry, but your access"), std::string::npos);
}

TEST_F(TextRunTest, TheLockoutScreenInColourForAnAnsiCaller) {
  ExpectLockoutScreen(DemoTerminal::kAnsi, "\x1b[1;31mlocked out in colour");
}

TEST_F(TextRunTest, TheLockoutScreenPlainForAPlainCaller) {
  ExpectLockoutScreen(DemoTerminal::kPlain, "locked out plainly");
}

TEST_F(TextRunTest, ANodeMessageWaitsForEnterAndIsGoneAfter) {
  options_.multi_line = true;
  bbs_.Write("NODE1.RA", "`F14:Message from node 2:\x01\r\nsee you in the chat\r\n");
  Start();
  WaitForText("Message from node 2:", "the node message");
  ASSERT_TRUE(caller_->WaitUntil(*door_, [&] { return caller_->received().find("node 2:") != std::string::npos; },
                                 kScreenWait));
  // The pause holds the second line back until Enter.
  EXPECT_EQ(caller_->received().find("see you in the chat"), std::string::npos);
  EXPECT_TRUE(bbs_.Exists("NODE1.RA"));
  ExpectScreensAlike();
  caller_->Send("\r");
  WaitForMenu();
  // What the local screen shows may still be on its way to the caller.
  EXPECT_TRUE(caller_->WaitUntil(
      *door_, [&] { return caller_->received().find("see you in the chat") != std::string::npos; }, kScreenWait))
      << ::testing::PrintToString(caller_->received());
  EXPECT_FALSE(bbs_.Exists("NODE1.RA"));
  ExpectScreensAlike();
  CallerLeaves();
}

TEST_F(TextRunTest, WallLinesAndNodeMessagesCannotActOnTheSystem) {
  options_.multi_line = true;
  bbs_.Write("SECRET.TXT", "the sysop's password list");
  const std::string secret = bbs_.DosDirectory() + "SECRET.TXT";
  const std::string trace = bbs_.File("TRACE");
  ASSERT_LE(secret.size(), 50u) << "the test folder's path is too long for a wall line";
  // Each line tries one thing: run a command, show a file, hang up, stall,
  // leave a collector open, ask the viewer's terminal to answer, retitle its
  // window, send AVATAR commands.
  bbs_.Write("doors/QUELM.DAT",
             "14:`D24,1:touch " + trace + "|\r\n"
             "12:`D11,1:!" + secret + "|\r\n"
             "10:`D11,1:X\r\n"
             "11:`D23,1:`D23,1:`D23,1:`D23,1:`D1,1:\x01\r\n"
             "13:\x0b!" + secret + "\r\n"
             "9:`D27,1:[6n asks for the cursor\r\n"
             "15:`D27,1:]0;OWNED`D7,1:\r\n"
             "7:`D22,1:`D1,1:`D31,1:\x16\x08\x01\x01\r\n"
             "14:a line that still shows\r\n");
  bbs_.Write("NODE1.RA", "`D24,1:touch " + trace + "|\x18touch " + trace + "|\x0bX\x0b!" + secret + "|\x1b[6n\r\n");
  Start([](ConfigRaImage& config) { config.SetDosCommandsInText(1); });
  WaitForMenu();
  ExpectScreensAlike();
  const std::string received = caller_->received();
  EXPECT_FALSE(std::filesystem::exists(trace));
  EXPECT_EQ(received.find("password list"), std::string::npos);
  EXPECT_EQ(received.find("\x1b[6n"), std::string::npos);
  EXPECT_EQ(received.find("\x1b]"), std::string::npos);
  EXPECT_FALSE(HasControlOtherThanLineMoves(received)) << ::testing::PrintToString(received);
  EXPECT_FALSE(bbs_.Exists("NODE1.RA"));
  // Nobody was hung up, and the wall is whole: the caller still chooses EXIT.
  EXPECT_FALSE(caller_->line_closed());
  WaitForText("a line that still shows", "the last wall line");
  CallerLeaves();
}

// Another user plants links in the BBS folder: NODE1.RA to a file only the
// door may read, and the screen dump's temporary name to a file of the
// door's. The caller never sees the file, the link is gone and the log
// says so; the other file keeps what it held.
TEST_F(TextRunTest, PlantedLinksAreNeitherShownNorWrittenThrough) {
  options_.multi_line = true;
  test::TempDir elsewhere;
  elsewhere.Write("secret", "the sysop's secret\r\n");
  elsewhere.Write("victim", "untouched");
  ASSERT_EQ(chmod(elsewhere.File("secret").c_str(), 0600), 0);
  std::filesystem::create_symlink(elsewhere.File("secret"), bbs_.File("NODE1.RA"));
  std::filesystem::create_symlink(elsewhere.File("victim"), bbs_.File("screen.dump.new"));
  Start();
  WaitForMenu();
  EXPECT_EQ(caller_->received().find("secret"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(bbs_.File("NODE1.RA"))));
  EXPECT_EQ(elsewhere.Read("secret"), "the sysop's secret\r\n");
  EXPECT_TRUE(elsewhere.Read("victim") == "untouched") << "the screen dump went through the link";
  EXPECT_FALSE(std::filesystem::is_symlink(bbs_.File("screen.dump")));
  const std::string log = bbs_.Read("RA.LOG");
  EXPECT_NE(log.find("NODE1.RA is a link or not a regular file: removed, not shown."), std::string::npos) << log;
  CallerLeaves();
}

}  // namespace
}  // namespace quelm
