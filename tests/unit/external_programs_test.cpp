// External programs: the star options of a command, and what the door
// does around a run, seen from the program's side (a stand-in that looks
// at the drop files, the clock, the line and the folder while it "runs")
// and afterwards.
#include "door/session/external_programs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "door/core/door_state.h"
#include "door/core/exit_info.h"
#include "door/core/ra_config.h"
#include "door/session/drop_files.h"
#include "door/supervision/session_clock.h"
#include "door/supervision/status_line.h"
#include "door/terminal/fossil.h"
#include "door/terminal/key_input.h"
#include "platform/child_programs.h"
#include "platform/dos_files.h"
#include "platform/runtime.h"
#include "platform/termination.h"
#include "support/door_fixture.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

using test::Caller;

// COMSPEC for one test, put back after.
class Comspec {
 public:
  // Copies the old value into a string before changing the variable, because the pointer getenv
  // returned need not survive a setenv. A null value removes COMSPEC altogether, which is a
  // different case from an empty one.
  explicit Comspec(const char* value) {
    if (const char* old = std::getenv("COMSPEC")) saved_ = old;
    if (value != nullptr) {
      setenv("COMSPEC", value, 1);
    } else {
      unsetenv("COMSPEC");
    }
  }
  // Puts back exactly what was there. Objects in one scope unwind in reverse, so where a test
  // makes two of them, the second restores the first one's value and the first then restores the
  // original.
  ~Comspec() {
    if (saved_) {
      setenv("COMSPEC", saved_->c_str(), 1);
    } else {
      unsetenv("COMSPEC");
    }
  }

 private:
  // Empty when COMSPEC was not set at all, so that the destructor removes the variable rather than
  // leaving it set to nothing.
  std::optional<std::string> saved_;
};

class StarOptionsTest : public test::DoorTest {
 protected:
  // The numbers differ from one another (3, 2, 38400, 17, 30), so an option that took its value
  // from the wrong field would show up in the replaced command.
  void SetUp() override {
    DoorTest::SetUp();
    test::ActivateDoor(Caller::kAnsi);
    Door().NodeNumber = 3;
    Door().ComPort = 2;
    ExitInfo().SetBaudRate(38400);
    ExitInfo().SetUserRecordNumber(17);
    ExitInfo().SetTimeLeft(30);
  }
};

TEST_F(StarOptionsTest, OptionsAreReplacedByTheSessionsValues) {
  const Comspec comspec("C:\\COMMAND.COM");
  // An option takes its star and one letter, in either case. Options that insert nothing vanish,
  // so "A*!*0*1*A*D*M*H*#B" leaves "AB", while unknown letters, double stars and a star at the end
  // stay as typed. *U also takes the text behind it up to a space, at most eight characters: of
  // "*UABCDEFGHIJ DOOR.EXE" the command keeps "IJ DOOR.EXE". A name splits at its first space, and
  // a single word serves as both first and last name.
  const struct {
    std::string name;
    std::string command;
    std::string replaced;
  } cases[] = {
      {"John Smith", "*C", "C:\\COMMAND.COM"},
      {"John Smith", "*C /C DIR *N", "C:\\COMMAND.COM /C DIR 3"},
      {"John Smith", "*n *c", "3 C:\\COMMAND.COM"},
      {"John Smith", "GAME.EXE *F *L", "GAME.EXE John Smith"},
      {"Cher", "GAME.EXE *F *L", "GAME.EXE Cher Cher"},
      {"Jo Ann Smith", "*F/*L", "Jo/Ann Smith"},
      {"John Smith", "*B *G *P *R *T", "38400 1 2 17 30"},
      {"John Smith", "A*!*0*1*A*D*M*H*#B", "AB"},
      {"John Smith", "*X *Z ** *", "*X *Z ** *"},
      {"John Smith", "END*", "END*"},
      {"John Smith", "*UGAMING DOOR.EXE *N", " DOOR.EXE 3"},
      {"John Smith", "*UABCDEFGHIJ DOOR.EXE", "IJ DOOR.EXE"},
      {"John Smith", "DOOR.EXE *u", "DOOR.EXE "},
  };
  for (const auto& [name, command, replaced] : cases) {
    ExitInfo().SetCallerName(name);
    EXPECT_EQ(ReplaceStarOptions(command).command, replaced) << name << ": " << command;
  }
  // What a value inserts is not scanned again (a caller's name loses its
  // asterisks, the sysop's interpreter keeps them).
  const Comspec starred("C:\\*N*T\\COMMAND.COM");
  // Scanned a second time, the value's own *N and *T would turn into 3 and 30 and the path would
  // become C:\330\COMMAND.COM.
  EXPECT_EQ(ReplaceStarOptions("*C").command, "C:\\*N*T\\COMMAND.COM");
}

TEST_F(StarOptionsTest, RunSettingsComeFromTheirOptions) {
  ExitInfo().SetCallerName("John Smith");
  // *N inserts a value but switches nothing on, so the three settings keep their defaults.
  const StarOptions plain = ReplaceStarOptions("DOOR.EXE *N");
  EXPECT_FALSE(plain.keep_line);
  EXPECT_FALSE(plain.clear_chat);
  EXPECT_FALSE(plain.status_text);
  // The options stand back to back with no blank between them, so each must end exactly where the
  // next star begins.
  const StarOptions all = ReplaceStarOptions("*h*#*UGAMING DOOR.EXE");
  EXPECT_TRUE(all.keep_line);
  EXPECT_TRUE(all.clear_chat);
  EXPECT_EQ(all.status_text, "GAMING");
  EXPECT_EQ(ReplaceStarOptions("*UABCDEFGHIJ DOOR.EXE").status_text, "ABCDEFGH");
}

TEST_F(StarOptionsTest, LongValuesAreCutAndTheCommandStaysWithinItsLength) {
  // Three characters and 47 more make 50, which is above the 40 that an inserted interpreter may
  // take.
  const std::string fifty = "C:\\" + std::string(47, 'X');
  const Comspec comspec(fifty.c_str());
  EXPECT_EQ(ReplaceStarOptions("*C /C").command, fifty.substr(0, 40) + " /C");
  // 250 letters and a blank are 251 characters, so only the first four of the interpreter's path
  // still fit: the command ends at 255, in the middle of an inserted value.
  const std::string long_command = std::string(250, 'a') + " *C";
  EXPECT_EQ(ReplaceStarOptions(long_command).command, long_command.substr(0, 251) + fifty.substr(0, 4));
  // Plain text is cut at the same limit, with no option involved.
  EXPECT_EQ(ReplaceStarOptions(std::string(300, 'b')).command.size(), kCommandCapacity);
}

TEST_F(StarOptionsTest, WithoutComspecTheShellIsTheInterpreter) {
  const Comspec comspec(nullptr);
  EXPECT_EQ(ReplaceStarOptions("*C -c true").command, "/bin/sh -c true");
}

// The caller chose the name: whatever it holds, it is text in the command,
// never command syntax. Nothing is added around it either, so a program
// run directly gets the name's letters alone.
TEST_F(StarOptionsTest, ACallersNameCannotActInTheCommand) {
  // Characters are dropped, not replaced or escaped, and the name splits at its blank: "John;touch
  // /tmp/x" gives "Johntouch" and "/tmp/x". Slash, comma, hyphen, underscore and full stop stay,
  // as do bytes from 0x80 up.
  const struct {
    std::string name;
    std::string first;
    std::string last;
  } cases[] = {
      {"John;touch /tmp/x", "Johntouch", "/tmp/x"},
      {"$(reboot) `id`", "reboot", "id"},
      {"a|b&c d<e>f", "abc", "def"},
      {"O'Brien \"Q\"\\", "OBrien", "Q"},
      {"Line\r\nEnd x", "LineEnd", "x"},
      {"Mary-Jo Smith_2", "Mary-Jo", "Smith_2"},
      // A comment, globs, braces and a home folder: the rest of the sysop's
      // command or a list of files in their place.
      {"Ann#x *.t?t[ab]", "Annx", ".ttab"},
      {"{a,b} ~root", "a,b", "root"},
      // Tab, escape and the other control characters; CP437 letters stay.
      {std::string("T\tab\x1b[2J\x01 \x7fZo\x80\xe9"), "Tab2J", "Zo\x80\xe9"},
  };
  for (const auto& [name, first, last] : cases) {
    ExitInfo().SetCallerName(name);
    // *F and *L are expanded in separate commands, so each half is compared alone, with nothing
    // around it.
    EXPECT_EQ(ReplaceStarOptions("*F").command, first) << name;
    EXPECT_EQ(ReplaceStarOptions("*L").command, last) << name;
  }
}

// A name part the filter leaves empty is no word at all: the program gets
// one argument fewer and the sysop's later arguments move up one place.
TEST_F(StarOptionsTest, ANamePartLeftEmptyDropsOutOfTheArguments) {
  // All four characters of the first word are filtered out, so "*F *L end" becomes a blank
  // followed by "Smith end", and splitting that gives two arguments instead of three.
  ExitInfo().SetCallerName("#*?~ Smith");
  EXPECT_EQ(platform::SplitCommandTail(ReplaceStarOptions("*F *L end").command),
            (std::vector<std::string>{"Smith", "end"}));
}

// What a program sees while it runs, captured by the stand-in.
struct DuringTheRun {
  bool clock_frozen = false;
  std::vector<uint8_t> pages;  // asked of the status line so far
  uint16_t time_left_on_disk = 0;
  uint8_t online_status_on_disk = 0;
  std::string status_text_on_disk;
  std::string folder;
  // How often the line had been closed when the program started: 1 for an ordinary run, 0 when the
  // line is kept.
  int line_closed = 0;
};

class RunExternalTest : public test::DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    // Kept so that TearDown can leave the temporary folder. On success getcwd returns the buffer
    // it was given, hence the comparison with itself.
    ASSERT_EQ(getcwd(saved_cwd_, sizeof saved_cwd_), saved_cwd_);
    ASSERT_EQ(mkdir(bbs_.File("start").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(bbs_.File("work").c_str(), 0755), 0);
    // The start folder and the current one differ, so both the change before a run and the return
    // after it can be seen.
    Door().StartDir = bbs_.DosDirectory() + "start";
    ASSERT_EQ(platform::ChangeDirectory(bbs_.DosDirectory() + "work"), 0);
    Door().SystemDir = bbs_.DosDirectory();
    Door().ExitInfoPath = bbs_.DosDirectory() + "EXITINFO.BBS";
    Door().ExitInfoLoaded = true;
    Door().ComPort = 1;
    ConfigImage().SetLogFile(bbs_.DosDirectory() + "RA.LOG");
    ExitInfo().SetCallerName("Jane Doe");
    ExitInfo().SetBaudRate(38400);
    ExitInfo().SetTimeLeft(30);
    ExitInfo().SetUserFlags1(ExitInfoRecord::kAnsiFlag);
    // A record of zeros: the 30 minutes exist only in memory here, so finding them on disk during
    // the run proves that the door wrote them.
    bbs_.Write("EXITINFO.BBS", std::string(ExitInfoRecord::kSize, '\0'));
    // USERON.BBS: another node's caller, then ours, who is browsing (1).
    OnlineRecord other, ours;
    other.SetOnlineName("Someone Else");
    other.SetOnlineNode(2);
    ours.SetOnlineName("Jane Doe");
    ours.SetOnlineNode(1);
    ours.SetOnlineStatus(1);
    bbs_.Write("USERON.BBS", std::string(other.bytes().begin(), other.bytes().end()) +
                                 std::string(ours.bytes().begin(), ours.bytes().end()));
    // Needs USERON.BBS complete on disk. The caller is the second record, so the index checked
    // below must be 1.
    ReadUserOn();
    ASSERT_EQ(Door().UserOnIndex, 1);
    test::ActivateDoor(Caller::kAnsi, 1);
    // The line is opened once here, before any run; this is why the tests expect a count of two
    // after a single run.
    OpenCallerLine();
    SessionTick();
    // Set after the first tick, so that pages drawn during the set-up are not counted. It captures
    // the fixture, and TearDown has to take it out again.
    SetStatusPageObserver([this](uint8_t page) { pages_.push_back(page); });
    fakes.programs.action = [this](const platform::ChildRun&) {
      during_.clock_frozen = SessionClock().ClockFrozen;
      during_.pages = pages_;
      // Read from the file and not from the door's memory, as a real program would get it.
      during_.time_left_on_disk = OnDisk().TimeLeft();
      const OnlineRecord caller = OnlineOnDisk(1);
      during_.online_status_on_disk = caller.OnlineStatus();
      during_.status_text_on_disk = caller.OnlineStatusText();
      during_.folder = platform::CurrentDirectory();
      during_.line_closed = fakes.line.deinitialised;
      // Runs after everything has been captured, so a test's changes to the files cannot colour
      // what the door handed over.
      if (program_changes) program_changes();
      // Read at the time of the call, so a test may change the outcome at any point before its
      // run.
      return outcome;
    };
  }
  void TearDown() override {
    SetStatusPageObserver(nullptr);
    // Leaves the temporary folder while it still exists; the member that owns it is destroyed only
    // after TearDown.
    ASSERT_EQ(chdir(saved_cwd_), 0);
    DoorTest::TearDown();
  }

  ExitInfoRecord OnDisk() const {
    ExitInfoRecord record;
    const std::string bytes = bbs_.Read("EXITINFO.BBS");
    record.SetBytes(0, bytes);
    return record;
  }
  // USERON.BBS is an array of records of one fixed size, so the index times that size gives the
  // offset: 0 is the other node's caller, 1 is ours.
  OnlineRecord OnlineOnDisk(size_t index) const {
    OnlineRecord record;
    record.SetBytes(0, bbs_.Read("USERON.BBS").substr(index * OnlineRecord::kSize, OnlineRecord::kSize));
    return record;
  }
  // A log that was never written reads as empty, so a test can check that nothing was logged.
  std::string Log() const { return bbs_.Exists("RA.LOG") ? bbs_.Read("RA.LOG") : ""; }

  test::TempDir bbs_;
  char saved_cwd_[4096]{};
  std::vector<uint8_t> pages_;
  DuringTheRun during_;
  std::function<void()> program_changes;
  // A program that ran and ended with 0, unless the test says otherwise.
  platform::ChildOutcome outcome{.started = true, .failure = "", .exit_code = 0, .ended_for_termination = false};
};

TEST_F(RunExternalTest, TheProgramRunsWithTheSessionHandedOverAndTakenBack) {
  const OnlineRecord other_before = OnlineOnDisk(0);
  // The program takes ten minutes from the caller and raises the security.
  program_changes = [this] {
    // Starts from the record on disk, so that only the two fields set below differ from what the
    // door wrote.
    ExitInfoRecord changed = OnDisk();
    changed.SetTimeLeft(20);
    changed.SetSecurityLevel(200);
    bbs_.Write("EXITINFO.BBS", std::string(changed.bytes().begin(), changed.bytes().end()));
  };
  // Gives the idle count something to lose; otherwise the zero expected after the run would prove
  // nothing.
  AddIdleTicks(500);
  // *UGAMING is removed before the command is split, so the program is DOORS\GAME.EXE. Node and
  // port are both 1 here, which makes the parameters "1 /P:1".
  RunExternal("*UGAMING DOORS\\GAME.EXE *N /P:*P");

  ASSERT_EQ(fakes.programs.runs.size(), 1u);
  EXPECT_EQ(fakes.programs.runs[0].program, "DOORS\\GAME.EXE");
  EXPECT_EQ(fakes.programs.runs[0].parameters, "1 /P:1");
  EXPECT_FALSE(fakes.programs.runs[0].keep_line);

  EXPECT_TRUE(during_.clock_frozen);
  EXPECT_EQ(during_.pages, std::vector<uint8_t>{kStatusLineOffPage}) << "the status line is off for the run";
  EXPECT_EQ(during_.time_left_on_disk, 30) << "the record is written before the run";
  EXPECT_EQ(during_.online_status_on_disk, OnlineRecord::kStatusText);
  EXPECT_EQ(during_.status_text_on_disk, "GAMING");
  EXPECT_EQ(during_.folder, Door().StartDir);
  EXPECT_EQ(during_.line_closed, 1);

  EXPECT_EQ(ExitInfo().TimeLeft(), 20) << "the record is read after the run";
  EXPECT_EQ(ExitInfo().SecurityLevel(), 200);
  // The whole history, in order: the line goes off once and page 1 comes back once, forced so that
  // it is drawn.
  EXPECT_EQ(pages_, (std::vector<uint8_t>{kStatusLineOffPage, 1 + kForcedPageOffset}));
  EXPECT_FALSE(SessionClock().ClockFrozen);
  // The current folder comes without a trailing backslash, so one is added before comparing.
  EXPECT_EQ(platform::CurrentDirectory() + "\\", bbs_.DosDirectory() + "work\\");
  EXPECT_EQ(fakes.line.initialised, 2) << "the line is opened again";
  EXPECT_EQ(KeyInput().IdleTicks, 0);
  const OnlineRecord ours = OnlineOnDisk(1);
  EXPECT_EQ(ours.OnlineStatus(), 1) << "the caller's status is put back";
  EXPECT_EQ(OnlineOnDisk(0).bytes(), other_before.bytes()) << "another node's record is not touched";
  // A run that succeeds leaves no line in the log.
  EXPECT_EQ(Log(), "");
}

// A session with no write-back (started from DOOR32.SYS) has no record to
// read the page back from: the page the sysop had comes back all the same.
TEST_F(RunExternalTest, WithoutAWriteBackTheStatusPageComesBack) {
  Door().DropFileWrittenBack = false;
  ShowStatusPage(3 + kForcedPageOffset);
  // Forgets the page just shown, so that only what the run asks for is counted.
  pages_.clear();
  RunExternal("DOOR.EXE");
  EXPECT_EQ(during_.pages, std::vector<uint8_t>{kStatusLineOffPage});
  EXPECT_EQ(pages_, (std::vector<uint8_t>{kStatusLineOffPage, 3 + kForcedPageOffset}));
  EXPECT_EQ(ExitInfo().StatusPage(), 3);
  EXPECT_EQ(test::ScreenRow(24).substr(0, 9), "UpLoads: ") << "page 3 is drawn again";
}

// A session from a drop file without write-back (DOOR.SYS here, as every
// text format) leaves no EXITINFO.BBS behind around a program: none is
// written before it, none read after it, and the record stays the door's.
TEST_F(RunExternalTest, ATextDropFileSessionLeavesNoExitInfoAroundAProgram) {
  // The set-up wrote this file; left in place, it would hide whether the door creates one.
  std::filesystem::remove(bbs_.File("EXITINFO.BBS"));
  // Every line is a neutral "0" except the three that matter, counted from zero: the port, the
  // caller's name at 9 and the minutes left at 18.
  std::vector<std::string> lines(31, "0");
  lines[0] = "COM1:";
  lines[9] = "Jane Doe";
  lines[18] = "30";
  std::string door_sys;
  for (const std::string& line : lines) door_sys += line + "\r\n";
  bbs_.Write("door.sys", door_sys);
  ReadTextDropFile(DropFileFormat::kDoorSys, bbs_.DosDirectory() + "door.sys");
  ASSERT_FALSE(SessionHasExitInfoFile());
  bool exit_info_during = true;
  fakes.programs.action = [this, &exit_info_during](const platform::ChildRun&) {
    exit_info_during = bbs_.Exists("EXITINFO.BBS") || bbs_.Exists("work/EXITINFO.BBS");
    return outcome;
  };
  RunExternal("DOOR.EXE");
  ASSERT_EQ(fakes.programs.runs.size(), 1u);
  EXPECT_FALSE(exit_info_during);
  EXPECT_FALSE(bbs_.Exists("EXITINFO.BBS"));
  EXPECT_FALSE(bbs_.Exists("work/EXITINFO.BBS"));
  EXPECT_EQ(ExitInfo().CallerName(), "Jane Doe");
  EXPECT_EQ(ExitInfo().TimeLeft(), 30);
}

TEST_F(RunExternalTest, KeptLineStaysOpenAndAFrozenClockStaysFrozen) {
  SetClockFrozen(true);
  RunExternal("*H DOOR.EXE");
  ASSERT_EQ(fakes.programs.runs.size(), 1u);
  EXPECT_TRUE(fakes.programs.runs[0].keep_line);
  EXPECT_EQ(during_.line_closed, 0);
  EXPECT_EQ(fakes.line.initialised, 2) << "opened again after a kept line too";
  // The run puts back the clock state it found instead of always starting the clock.
  EXPECT_TRUE(SessionClock().ClockFrozen);
}

TEST_F(RunExternalTest, AChatRequestIsDroppedAfterTheHashOption) {
  ExitInfo().SetWantsChat(true);
  // The run without the option shows that a chat request survives an ordinary program, so its loss
  // in the second run is the option's doing.
  RunExternal("DOOR.EXE");
  EXPECT_TRUE(ExitInfo().WantsChat());
  RunExternal("*# DOOR.EXE");
  EXPECT_FALSE(ExitInfo().WantsChat());
}

TEST_F(RunExternalTest, AStatusTextIsPutBackOnlyWhenTheCallerHadOne) {
  UserOnRecord().SetOnlineStatus(OnlineRecord::kStatusText);
  UserOnRecord().SetOnlineStatusText("WALL");
  RunExternal("*UGAMING DOOR.EXE");
  EXPECT_EQ(during_.status_text_on_disk, "GAMING");
  EXPECT_EQ(OnlineOnDisk(1).OnlineStatus(), OnlineRecord::kStatusText);
  EXPECT_EQ(OnlineOnDisk(1).OnlineStatusText(), "WALL");
}

TEST_F(RunExternalTest, AProgramThatCannotStartIsLoggedAndTheSessionGoesOn) {
  outcome = {.started = false, .failure = "file not found", .exit_code = std::nullopt, .ended_for_termination = false};
  fakes.line.TakeSent();
  RunExternal("C:\\DOORS\\GONE.EXE /X");
  // Once *U has taken its text the command is empty. There is no program to name, so the log
  // speaks of an external program.
  RunExternal("*UONLY");
  const std::string log = Log();
  EXPECT_NE(log.find("Could not run C:\\DOORS\\GONE.EXE: file not found.\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Could not run an external program: file not found.\r\n"), std::string::npos) << log;
  // One line for each failed run and nothing else.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  EXPECT_EQ(fakes.line.TakeSent(), "") << "the caller sees nothing";
  EXPECT_FALSE(SessionClock().ClockFrozen);
}

TEST_F(RunExternalTest, ASignalDuringTheRunEndsTheDoorOnceEverythingIsBack) {
  platform::InstallTerminationHandlers();
  program_changes = [] { raise(SIGTERM); };
  outcome.ended_for_termination = true;
  // Stays empty if RunExternal returns normally, and then fails the comparison with 0.
  std::optional<int> exit_code;
  try {
    RunExternal("*UGAMING DOOR.EXE");
  } catch (const platform::ProgramEnd& end) {
    exit_code = end.exit_code;
  }
  // The request would otherwise stay pending and end a later test at its first check.
  platform::ResetTermination();
  EXPECT_EQ(exit_code, 0);
  // The status and folder are already restored when the end is thrown, so a signal leaves neither
  // USERON.BBS nor the current folder changed.
  EXPECT_EQ(OnlineOnDisk(1).OnlineStatus(), 1);
  EXPECT_EQ(platform::CurrentDirectory() + "\\", bbs_.DosDirectory() + "work\\");
  EXPECT_NE(Log().find("Terminated by signal."), std::string::npos) << Log();
}

}  // namespace
}  // namespace quelm
