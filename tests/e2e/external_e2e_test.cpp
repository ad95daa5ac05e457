// External programs at the built door: a remote caller on a socket, the
// sysop's console on a pseudo-terminal. ALT-J opens a real shell in the
// sysop's terminal; the sysop's macros run real programs; what they leave
// in the BBS's folder shows what ran, what the program saw of the drop
// files, and that nothing a caller chose ran.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "door/core/exit_info.h"
#include "door/core/ra_config.h"
#include "door/session/drop_files.h"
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

constexpr std::string_view kShellPrompt = "sysop-shell$ ";
// The door leaves its screen on the sysop's terminal for a program, and
// takes it again afterwards.
constexpr std::string_view kTerminalGiven = "\x1b[?1049l", kTerminalTaken = "\x1b[?1049h";

class ExternalRunTest : public test::DemoBbsRun {
 protected:
  // How the BBS hands the caller over.
  enum class Line { kSocketAsDescriptor3, kTerminalOnStandardStreams };

  // Makes the BBS with the given macros and starts the door with the caller
  // on a socket (descriptor 3), or on a terminal as its standard streams.
  void Start(const std::vector<std::string>& macros, const std::string& caller_name = "Demo Caller",
             const std::vector<std::string>& environment = {}, Line line = Line::kSocketAsDescriptor3,
             bool wait_for_menu = true) {
    options_.remote = true;
    options_.caller_name = caller_name;
    ASSERT_NO_FATAL_FAILURE(MakeBbs());
    bbs_.Write("PageStat.RA", "3\r\n");
    ConfigRaImage config;
    config.SetBytes(0, bbs_.Read("CONFIG.RA"));
    for (int macro = 1; macro <= 10; ++macro) {
      config.SetSysopMacro(macro, macro <= static_cast<int>(macros.size()) ? macros[macro - 1] : "");
    }
    if (configure_) configure_(config);
    bbs_.Write("CONFIG.RA", std::string(config.bytes().begin(), config.bytes().end()));

    const bool on_streams = line == Line::kTerminalOnStandardStreams;
    caller_ = on_streams ? RemoteCaller::OnPseudoTerminal() : RemoteCaller::OnSocketPair();
    DoorProcess::Options run = Run(Environment(on_streams ? "stdio" : "fd:3"));
    run.caller_on_standard_streams = on_streams;
    run.environment.push_back("PS1=" + std::string(kShellPrompt));
    run.environment.insert(run.environment.end(), environment.begin(), environment.end());
    door_ = StartFor(*caller_, std::move(run));
    if (!wait_for_menu) return;
    // Plain text cannot move up, so a plain caller's menu bar is a row lower.
    const int menu_row = options_.terminal == DemoTerminal::kPlain ? 23 : 22;
    ASSERT_NO_FATAL_FAILURE(WaitForScreen(
        [menu_row](const ScreenDump& d) { return d.RowText(menu_row).find("EXIT") != std::string::npos; },
        "the wall's menu"));
    // The caller's copy of the screen may still be on its way; a test that
    // takes what the caller received from here on needs all of it in. A
    // plain-text caller's screen cannot be laid out like the local one, so
    // its menu is waited for by its text.
    if (options_.terminal == DemoTerminal::kPlain) {
      WaitFor([&] { return caller_->received().find("EXIT") != std::string::npos; }, "the wall's menu at the caller");
    } else {
      WaitFor([&] { return test::CallerShowsScreen(caller_->screen(), *door_->Dump(), 23); },
              "the wall's menu at the caller");
    }
  }

  void WaitForScreen(const std::function<bool(const ScreenDump&)>& wanted, const std::string& what) {
    DemoBbsRun::WaitForScreen(*door_, *caller_, wanted, what);
  }
  void WaitFor(const std::function<bool()>& condition, const std::string& what) {
    ASSERT_TRUE(caller_->WaitUntil(*door_, condition, kScreenWait)) << "never: " << what;
  }
  // The sysop's terminal has shown the text that many times.
  bool ConsoleShowed(std::string_view text, size_t times = 1) const {
    size_t found = 0;
    for (size_t at = door_->console_output().find(text); at != std::string::npos;
         at = door_->console_output().find(text, at + 1)) {
      ++found;
    }
    return found >= times;
  }
  // Keys on the sysop's console that run a program. What the console had
  // shown until then is marked, so that the door's screen after the program
  // is not mistaken for the one it showed before.
  void RunFromConsole(std::string_view keys) {
    program_mark_ = door_->console_output().size();
    door_->TypeOnConsole(keys);
  }
  // The program run by RunFromConsole has ended: since the keys, the door
  // gave the sysop's terminal to it and took it back, and its screen, status
  // line and all, is on the terminal again.
  void WaitForTheProgramsEnd(const std::string& status_bottom_text) {
    WaitFor(
        [&] {
          const std::string& shown = door_->console_output();
          const size_t given = shown.find(kTerminalGiven, program_mark_);
          return given != std::string::npos && shown.find(kTerminalTaken, given) != std::string::npos;
        },
        "the sysop's terminal taken back after the program");
    WaitForTheDoorsScreenBack(status_bottom_text);
  }
  // The door's screen is back on the sysop's terminal, status line and all.
  void WaitForTheDoorsScreenBack(const std::string& status_bottom_text) {
    WaitForScreen([&](const ScreenDump& d) { return d.RowText(25).find(status_bottom_text) != std::string::npos; },
                  status_bottom_text);
    WaitFor([&] { return test::CallerShowsScreen(door_->console_screen(), *door_->Dump(), 25); },
            "the door's whole screen on the sysop's terminal");
  }
  // EXIT is chosen from the start: Enter leaves. Keys typed while a text
  // display ends are flushed, so Enter is pressed until the door ends.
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
  std::string Log() const { return bbs_.Exists("RA.LOG") ? bbs_.Read("RA.LOG") : ""; }
  ExitInfoRecord ExitInfoOnDisk() const {
    ExitInfoRecord record;
    record.SetBytes(0, bbs_.Read("EXITINFO.BBS"));
    return record;
  }

  void ShowSysopTextWithACommand(uint8_t allowed);

  std::function<void(ConfigRaImage&)> configure_;
  std::unique_ptr<RemoteCaller> caller_;
  std::unique_ptr<DoorProcess> door_;
  size_t program_mark_ = 0;
};

TEST_F(ExternalRunTest, AltJOpensARealShellAndTheDoorComesBack) {
  // Minutes pass twenty times as fast, so a shell session of six seconds
  // would cost the caller two of them if the clock ran.
  ASSERT_NO_FATAL_FAILURE(Start({}, "Demo Caller", {"DOOR_CLOCK_SCALE=20"}));
  const std::string caller_before = caller_->received();
  RunFromConsole(kAltJ);
  WaitFor([&] { return ConsoleShowed(kShellPrompt); }, "the shell's prompt");
  EXPECT_EQ(ExitInfoOnDisk().TimeLeft(), 60) << "the record is written before the shell runs";

  // Ctrl-C and Ctrl-\ stop what runs in the shell, not the door.
  door_->TypeOnConsole("sleep 30\r");
  WaitFor([&] { return ConsoleShowed("sleep 30"); }, "the typed line echoed");
  door_->TypeOnConsole("\x03");
  WaitFor([&] { return ConsoleShowed(kShellPrompt, 2); }, "the prompt after Ctrl-C");
  door_->TypeOnConsole("sleep 30\r");
  WaitFor([&] { return ConsoleShowed("sleep 30", 2); }, "the second line echoed");
  door_->TypeOnConsole("\x1c");
  WaitFor([&] { return ConsoleShowed(kShellPrompt, 3); }, "the prompt after Ctrl-\\");
  ASSERT_TRUE(door_->running());

  // A command that leaves a trace, one that lowers the caller's time in the
  // record (15 minutes, at offset 1293), and a wait the clock must not see.
  door_->TypeOnConsole("echo $((6*7)) > shell-ran\r");
  door_->TypeOnConsole("printf '\\017\\000' | dd of=EXITINFO.BBS bs=1 seek=1293 conv=notrunc 2>/dev/null\r");
  door_->TypeOnConsole("sleep 6; exit\r");
  ASSERT_NO_FATAL_FAILURE(WaitForTheProgramsEnd("Time: 15 mins"));
  EXPECT_EQ(bbs_.Read("shell-ran"), "42\n");
  const auto dump = door_->Dump();
  // The wall and its menu as they were, moved up by the two lines of text
  // written around the shell.
  bool menu_shown = false;
  for (int row = 1; row <= 23; ++row) menu_shown |= dump->RowText(row).find("NEW LINE") != std::string::npos;
  EXPECT_TRUE(menu_shown) << ScreenText(dump);
  // The caller got the demo language's two lines around the shell, and
  // nothing that would clear or redraw the wall. The second line may still
  // be on its way when the sysop's screen is back.
  WaitFor([&] { return caller_->received().find("The sysop is back.\r\n", caller_before.size()) != std::string::npos; },
          "the caller told that the sysop is back");
  EXPECT_EQ(caller_->received().substr(caller_before.size()),
            "\r\n\x1b[36;40mThe sysop has gone to DOS, please wait ...\r\n\r\nThe sysop is back.\r\n");
  CallerLeaves();
  EXPECT_LE(ExitInfoOnDisk().TimeLeft(), 15);
  EXPECT_EQ(Log().find("Could not run"), std::string::npos) << Log();
}

TEST_F(ExternalRunTest, MacrosRunCommandsWithTheStatusTextOrDoNothing) {
  ASSERT_NO_FATAL_FAILURE(
      Start({"*USHELLING *C -c \"cp USERON.BBS u-during;echo N*N>ran\"", "", "  ?help  ", "NOSUCH.EXE /X"}));
  // An empty macro and one starting with "?" do nothing at all.
  const std::string caller_before = caller_->received();
  RunFromConsole(std::string(kAltF2) + std::string(kAltF3));
  door_->TypeOnConsole(kAltF1);
  WaitFor([&] { return bbs_.Exists("ran"); }, "the macro's command");
  ASSERT_NO_FATAL_FAILURE(WaitForTheProgramsEnd("Time: "));
  EXPECT_EQ(bbs_.Read("ran"), "N1\n");
  OnlineRecord during;
  during.SetBytes(0, bbs_.Read("u-during"));
  EXPECT_EQ(during.OnlineStatus(), OnlineRecord::kStatusText);
  EXPECT_EQ(during.OnlineStatusText(), "SHELLING");
  // The caller's screen was cleared before the command (and prompt 473,
  // empty, ended its line); nothing came from the two ignored macros.
  const std::string caller_got = caller_->received().substr(caller_before.size());
  EXPECT_NE(caller_got.find("\x1b[2J"), std::string::npos) << caller_got;

  door_->TypeOnConsole("\x1b[1;3S");  // Alt-F4: a program that is not there
  WaitFor([&] { return Log().find("Could not run NOSUCH.EXE: file not found.") != std::string::npos; },
          "the log line of the missing program");
  CallerLeaves();
  OnlineRecord after;
  after.SetBytes(0, bbs_.Read("USERON.BBS"));
  EXPECT_EQ(after.OnlineStatusText(), "Door") << "the caller's own status text is back";
  const std::string log = Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

// The caller chose the name; with it inserted into a program's parameters
// and into a shell's command line, nothing of it runs.
TEST_F(ExternalRunTest, ACallersNameRunsNothing) {
  bbs_.Write("show.sh", "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > seen-direct\n");
  chmod(bbs_.File("show.sh").c_str(), 0755);
  const std::string name = "Eve;touch pwned;`touch pwned2`$(id)";
  ASSERT_LE(name.size(), 35u);
  ASSERT_NO_FATAL_FAILURE(Start({"SHOW.SH *F *L", "*C -c \"echo *F *L > seen-by-shell\""}, name));
  RunFromConsole(kAltF1);
  WaitFor([&] { return bbs_.Exists("seen-direct"); }, "the program run directly");
  ASSERT_NO_FATAL_FAILURE(WaitForTheProgramsEnd("Time: "));
  RunFromConsole(kAltF2);
  WaitFor([&] { return bbs_.Exists("seen-by-shell"); }, "the shell's command");
  ASSERT_NO_FATAL_FAILURE(WaitForTheProgramsEnd("Time: "));
  CallerLeaves();
  EXPECT_EQ(bbs_.Read("seen-direct"), "[Evetouch]\n[pwnedtouch]\n[pwned2id]\n");
  EXPECT_EQ(bbs_.Read("seen-by-shell"), "Evetouch pwnedtouch pwned2id\n");
  EXPECT_FALSE(bbs_.Exists("pwned"));
  EXPECT_FALSE(bbs_.Exists("pwned2"));
}

// A caller on the door's own standard streams (a terminal, as BBSes on
// Linux run doors): a program gets the sysop's terminal, unless it keeps
// the line, and then it finds the caller on its standard streams.
TEST_F(ExternalRunTest, OnStandardStreamsTheCallerIsTheProgramsOnlyWithTheKeptLine) {
  ASSERT_NO_FATAL_FAILURE(Start({"*C -c \"echo to-the-sysop;tty>tty-plain\"",
                                 "*H *C -c \"echo to-the-caller;tty>tty-kept\""},
                                "Demo Caller", {}, Line::kTerminalOnStandardStreams));
  RunFromConsole(kAltF1);
  WaitFor([&] { return bbs_.Exists("tty-plain") && ConsoleShowed("to-the-sysop"); }, "the first program");
  ASSERT_NO_FATAL_FAILURE(WaitForTheProgramsEnd("Time: "));
  RunFromConsole(kAltF2);
  WaitFor([&] { return bbs_.Exists("tty-kept") && caller_->received().find("to-the-caller") != std::string::npos; },
          "the second program");
  ASSERT_NO_FATAL_FAILURE(WaitForTheProgramsEnd("Time: "));
  EXPECT_EQ(caller_->received().find("to-the-sysop"), std::string::npos);
  EXPECT_FALSE(ConsoleShowed("to-the-caller"));
  const std::string plain = bbs_.Read("tty-plain"), kept = bbs_.Read("tty-kept");
  EXPECT_TRUE(plain.starts_with("/dev/pts/")) << plain;
  EXPECT_TRUE(kept.starts_with("/dev/pts/")) << kept;
  EXPECT_NE(plain, kept) << "two terminals: the sysop's and the caller's";
  CallerLeaves();
}

// A door ended by a signal while a program holds the caller's line (*H):
// the program's group is ended, the exit procedure runs once, and the line
// closes, since nothing holds it any more.
TEST_F(ExternalRunTest, ASignalDuringAProgramThatKeepsTheLineEndsBoth) {
  ASSERT_NO_FATAL_FAILURE(Start({"*H *C -c \"echo started > holding; sleep 60\""}));
  door_->TypeOnConsole(kAltF1);
  WaitFor([&] { return bbs_.Exists("holding"); }, "the program that keeps the line");
  door_->Signal(SIGTERM);
  EXPECT_EQ(caller_->WaitForExit(*door_, kExitWait), 0);
  EXPECT_TRUE(caller_->line_closed()) << "no program holds the caller's line";
  const std::string log = Log();
  size_t ends = 0;
  for (size_t at = log.find("Terminated by signal."); at != std::string::npos;
       at = log.find("Terminated by signal.", at + 1)) {
    ++ends;
  }
  EXPECT_EQ(ends, 1u) << log;
  EXPECT_EQ(ExitInfoOnDisk().TimeLeft(), 60);
}

// The ^X code in the sysop's own text file, shown by a macro: the command
// runs when CONFIG.RA allows DOS commands in text, and is only text when
// it does not.
void ExternalRunTest::ShowSysopTextWithACommand(uint8_t allowed) {
  std::filesystem::create_directories(bbs_.File("TEXT"));
  bbs_.Write("TEXT/RUN.ASC", "before\r\n\x18*C -c \"echo N*N > xtrace\"|after\r\n");
  configure_ = [allowed](ConfigRaImage& config) { config.SetDosCommandsInText(allowed); };
  options_.terminal = DemoTerminal::kPlain;
  ASSERT_NO_FATAL_FAILURE(Start({"#RUN"}));
  door_->TypeOnConsole(kAltF1);
  WaitFor([&] { return caller_->received().find("after") != std::string::npos; }, "the whole text file");
  ASSERT_NO_FATAL_FAILURE(WaitForTheDoorsScreenBack("Time: "));
  CallerLeaves();
}

TEST_F(ExternalRunTest, AnXCodeInTheSysopsTextRunsItsCommand) {
  ASSERT_NO_FATAL_FAILURE(ShowSysopTextWithACommand(1));
  EXPECT_EQ(bbs_.Read("xtrace"), "N1\n");
  EXPECT_EQ(caller_->received().find("echo"), std::string::npos) << "the command is not shown";
}

TEST_F(ExternalRunTest, AnXCodeIsOnlyTextWithoutTheConfigurationsLeave) {
  ASSERT_NO_FATAL_FAILURE(ShowSysopTextWithACommand(0));
  EXPECT_FALSE(bbs_.Exists("xtrace"));
  EXPECT_NE(caller_->received().find("*C -c \"echo N*N > xtrace\"|after"), std::string::npos)
      << ::testing::PrintToString(caller_->received());
}

// A session from DOOR32.SYS has no record to read back after a program: the
// status line comes back on its page all the same, after a macro's command
// and after a ^X command in the sysop's text.
TEST_F(ExternalRunTest, WithoutAWriteBackTheStatusLineComesBackAfterAProgram) {
  std::filesystem::create_directories(bbs_.File("TEXT"));
  bbs_.Write("TEXT/RUN.ASC", "before\r\n\x18*C -c \"echo N*N > xtrace\"|after\r\n");
  const struct {
    const char* macro;
    const char* ran;
  } cases[] = {{"*C -c \"echo N*N>ran\"", "ran"}, {"#RUN", "xtrace"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.macro);
    configure_ = [this](ConfigRaImage& config) {
      config.SetDosCommandsInText(1);
      std::filesystem::remove(bbs_.File("EXITINFO.BBS"));
      bbs_.Write("DOOR32.SYS",
                 "2\r\n3\r\n38400\r\nSome BBS 1.0\r\n5\r\nJane Caller\r\nJaney\r\n30\r\n40\r\n1\r\n1\r\n");
    };
    ASSERT_NO_FATAL_FAILURE(Start({c.macro}));
    ASSERT_TRUE(door_->Dump()->RowText(24).find("Jane Caller") != std::string::npos) << ScreenText(door_->Dump());
    RunFromConsole(kAltF1);
    WaitFor([&] { return bbs_.Exists(c.ran); }, "the command");
    ASSERT_NO_FATAL_FAILURE(WaitForTheDoorsScreenBack("Time: "));
    EXPECT_NE(door_->Dump()->RowText(24).find("Jane Caller"), std::string::npos) << ScreenText(door_->Dump());
    CallerLeaves();
    EXPECT_FALSE(bbs_.Exists("EXITINFO.BBS")) << "nothing was written back";
  }
}

// Callers' text (a wall line, a node message) makes ^X commands, raw and
// through the backquote repeat code, with CONFIG.RA letting text run
// commands and the real runner in place: none of them runs, while the
// sysop's own text in the same session does.
TEST_F(ExternalRunTest, CallersTextRunsNoCommandWhileTheSysopsTextDoes) {
  options_.multi_line = true;
  std::filesystem::create_directories(bbs_.File("TEXT"));
  bbs_.Write("TEXT/RUN.ASC", "\x18*C -c \"echo N*N > xtrace\"|sysop text done\r\n");
  std::filesystem::create_directories(bbs_.File("doors"));
  bbs_.Write("doors/QUELM.DAT",
             "14:\x18*C -c \"touch wall-raw\"|\r\n"
             "12:`D24,1:*C -c \"touch wall-coded\"|\r\n"
             "14:a line that still shows\r\n");
  bbs_.Write("NODE1.RA", "\x18*C -c \"touch node-raw\"|`D24,1:*C -c \"touch node-coded\"|\r\n");
  configure_ = [](ConfigRaImage& config) { config.SetDosCommandsInText(1); };
  options_.terminal = DemoTerminal::kPlain;
  ASSERT_NO_FATAL_FAILURE(Start({"#RUN"}, "Demo Caller", {}, Line::kSocketAsDescriptor3, /*wait_for_menu=*/false));
  WaitFor([&] { return caller_->received().find("a line that still shows") != std::string::npos; },
          "the wall" + ScreenText(door_->Dump()));
  door_->TypeOnConsole(kAltF1);
  WaitFor([&] { return caller_->received().find("sysop text done") != std::string::npos; }, "the sysop's text");
  ASSERT_NO_FATAL_FAILURE(WaitForTheDoorsScreenBack("Time: "));
  CallerLeaves();
  EXPECT_EQ(bbs_.Read("xtrace"), "N1\n");
  for (const char* trace : {"wall-raw", "wall-coded", "node-raw", "node-coded"}) {
    EXPECT_FALSE(bbs_.Exists(trace)) << trace;
  }
  EXPECT_EQ(Log().find("Could not run"), std::string::npos) << Log();
}

}  // namespace
}  // namespace quelm
