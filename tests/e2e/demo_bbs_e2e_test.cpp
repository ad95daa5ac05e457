// quelm-demo-bbs as a sysop runs it: each drop-file format written as the
// hosts that write it lay it out, a wrong format refused, and a door of the
// sysop's own started in the demo BBS with a caller on a socket, the wall
// among them.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <gtest/gtest.h>

#include "support/caller.h"
#include "support/demo_bbs_run.h"
#include "support/door_run.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/wall_checks.h"

namespace quelm {
namespace {

using namespace std::string_literals;
using test::DoorProcess;
using test::ExitChosen;
using test::kScreenWait;
using test::RemoteCaller;
using test::RowShows;
using test::ScreenDump;

// A status of -1 stands for no exit code at all: the pipe never opened, or the command did not
// exit normally. It can match none of the codes the tests expect.
struct ToolRun {
  int status = -1;
  std::string output;  // standard output and standard error together
};

// The arguments pass through the shell as one string, so callers put single quotes round each path
// themselves. The 2>&1 lets a test find usage and error messages in the same text as normal
// output.
ToolRun RunTool(const std::string& arguments) {
  ToolRun run;
  FILE* pipe = popen(("'" QUELM_DEMO_BBS_BINARY "' " + arguments + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  // Reading goes on to the end of the stream before pclose, so a tool with much to say is neither
  // blocked on a full pipe nor cut off.
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Gives bare names, subfolders included but not entered. A folder that cannot be opened yields an
// empty list instead of an exception, and the sort makes the result comparable, since directory
// order is unspecified.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The file's lines, each of which must end in CR LF.
std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // After each line, start stands just past its LF, so once the loop ends it equals the text's
  // size only if the last line was ended too.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_TRUE(end > start && text[end - 1] == '\r') << "line " << lines.size() + 1 << " ends in LF alone";
    // The CR is dropped only where there is one. For "ab\r\n" the LF is at 3, so 3 - 0 - 1 keeps
    // the two characters "ab"; a bare "\r\n" gives an empty line.
    lines.push_back(text.substr(start, end - start - (end > start && text[end - 1] == '\r' ? 1 : 0)));
  }
  // With "a\r\nb" start stops at 3 while the size is 4: the check fails, and the unended "b" is
  // not in the returned lines.
  EXPECT_EQ(start, text.size()) << "the last line has no line end";
  return lines;
}

// Each case runs the tool once and holds the folder, the number of lines and chosen lines of the
// file against the table. Lines left out of a case's fields are not compared.
TEST(DemoBbsToolTest, EachFormatIsItsOneFileInItsLayout) {
  struct Case {
    std::string options;
    std::string file;
    size_t lines;
    std::map<size_t, std::string> fields;  // line number (from 1), text
  };
  // Remote and local runs are paired because the line fields depend on it: DOOR32.SYS starts with
  // 2 for a remote caller and 0 for a local one. The node number can show in the file name too, as
  // in DORINFO2.DEF.
  const Case cases[] = {
      {"--drop-file door32 --remote --node 3",
       "DOOR32.SYS",
       11,
       {{1, "2"},
        {2, "-1"},
        {3, "38400"},
        {4, "Quelm Demo BBS"},
        {5, "3"},
        {6, "Demo Caller"},
        {7, "Demo"},
        {8, "20"},
        {9, "60"},
        {10, "1"},
        {11, "3"}}},
      {"--drop-file door32 --avatar", "DOOR32.SYS", 11, {{1, "0"}, {2, "0"}, {3, "0"}, {10, "2"}, {11, "1"}}},
      {"--drop-file doorsys --remote --node 2",
       "DOOR.SYS",
       52,
       {{1, "COM1:"},
        {2, "38400"},
        {3, "8"},
        {4, "2"},
        {10, "Demo Caller"},
        {11, "Springfield"},
        {15, "20"},
        {17, "12/21/26"},
        {18, "3600"},
        {19, "60"},
        {20, "GR"},
        {21, "24"},
        {26, "3"},
        {36, "Demo"},
        {38, "Y"},
        {39, "Y"}}},
      {"--drop-file doorsys --plain", "DOOR.SYS", 52, {{1, "COM0:"}, {2, "0"}, {4, "1"}, {20, "NG"}, {39, "N"}}},
      {"--drop-file chain --remote",
       "CHAIN.TXT",
       32,
       {{1, "3"},
        {2, "Demo"},
        {3, "Demo Caller"},
        {4, ""},
        {11, "20"},
        {14, "1"},
        {15, "1"},
        {16, "3600.00"},
        {20, "38400"},
        {21, "1"},
        {22, "Quelm Demo BBS"},
        {30, "8N1"},
        {32, "1"}}},
      {"--drop-file chain --plain --node 4", "CHAIN.TXT", 32, {{14, "0"}, {15, "0"}, {20, "0"}, {21, "0"}, {32, "4"}}},
      {"--drop-file dorinfo --remote --node 2",
       "DORINFO2.DEF",
       13,
       {{1, "Quelm Demo BBS"},
        {4, "COM1"},
        {5, "38400 BAUD,N,8,1"},
        {7, "Demo"},
        {8, "Caller"},
        {9, "Springfield"},
        {10, "1"},
        {11, "20"},
        {12, "60"},
        {13, "-1"}}},
      {"--drop-file dorinfo --avatar", "DORINFO1.DEF", 13, {{4, "COM0"}, {5, "0 BAUD,N,8,1"}, {10, "2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    // A new folder for each case, so that the listing below cannot contain the file of the case
    // before.
    test::TempDir bbs;
    const ToolRun run = RunTool("'" + bbs.File("node") + "' " + c.options);
    ASSERT_EQ(run.status, 0) << run.output;
    // A host that writes this format has no RemoteAccess set-up: no RA,
    // and the door is started in the node's folder.
    EXPECT_EQ(run.output.find("RA="), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("cd '" + bbs.File("node") + "'\n"), std::string::npos) << run.output;
    EXPECT_EQ(FilesIn(bbs.File("node")), std::vector<std::string>{c.file});
    const std::vector<std::string> lines = CrLfLines(bbs.Read("node/" + c.file));
    // This must stop the test rather than only record a failure: the loop below indexes lines
    // without a range check.
    ASSERT_EQ(lines.size(), c.lines);
    for (const auto& [number, text] : c.fields) EXPECT_EQ(lines[number - 1], text) << "line " << number;
  }
}

// The default is the RemoteAccess set-up of before, now with the 13 lines
// of DORINFO1.DEF.
TEST(DemoBbsToolTest, ExitInfoIsTheDefaultWithItsConfiguration) {
  // Leaving the option out and naming exitinfo must give the same result, so both go through the
  // same checks.
  for (const std::string options : {"", "--drop-file exitinfo"}) {
    SCOPED_TRACE(options);
    test::TempDir bbs;
    const ToolRun run = RunTool("'" + bbs.path() + "' --remote " + options);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("export RA=" + bbs.path() + "\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("export FOSSIL_COM1=listen:127.0.0.1:2323,telnet\n"), std::string::npos);
    // The names stand in sorted order, as FilesIn returns them. The whole list is compared, so an
    // extra file fails the test just as a lost one does.
    EXPECT_EQ(FilesIn(bbs.path()), (std::vector<std::string>{"CONFIG.RA", "DORINFO1.DEF", "ENGLISH.RAL", "EXITINFO.BBS",
                                                             "FGROUPS.RA", "LANGUAGE.RA", "LIMITS.RA", "MGROUPS.RA",
                                                             "MODEM.RA", "MSGBASE", "TEXT", "USERON.BBS"}));
    EXPECT_EQ(bbs.Read("EXITINFO.BBS").size(), ExitInfoRecord::kSize);
    const std::vector<std::string> lines = CrLfLines(bbs.Read("DORINFO1.DEF"));
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[3], "COM1");
  }
}

// A refused command line ends with exit code 2, says why, shows the usage and leaves the target
// folder unmade.
TEST(DemoBbsToolTest, AWrongValueIsRefusedNamingWhatItTakes) {
  struct Case {
    std::string options;
    std::string message;
  };
  // The node cases sit just outside the range, 0 and 255, and "2x" shows that a number followed by
  // other text is not cut down to 2. DOOR32 shows that format names are case-sensitive, and --door
  // comes without its value.
  const Case cases[] = {
      {"--drop-file door", "--drop-file takes exitinfo, door32, doorsys, chain or dorinfo, not 'door'"},
      {"--drop-file DOOR32", "not 'DOOR32'"},
      {"--node 0", "--node takes a node number from 1 to 254, not '0'"},
      {"--node 255", "not '255'"},
      {"--node 2x", "not '2x'"},
      {"--door", "usage: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    test::TempDir folder;
    const ToolRun run = RunTool("'" + folder.File("demo") + "' " + c.options);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("usage: "), std::string::npos) << run.output;
    EXPECT_FALSE(folder.Exists("demo")) << "nothing made";
  }
}

// A door of the sysop's own: it prints what it was given to the caller.
constexpr const char* kShowingDoor =
    "#!/bin/sh\n"
    "echo \"arguments: $# $1\"\n"
    "echo \"folder: $(pwd -P)\"\n"
    "echo \"line: ${FOSSIL_COM1-none} RA: ${RA-none}\"\n"
    "cat \"$1\"\n"
    "echo \"end of the drop file\"\n";

// Runs a shell script as the door and reads from the caller's side what it was given: one
// argument, its folder, its environment and the contents of the drop file.
TEST(DemoBbsToolTest, TheDoorStartsInTheNodesFolderWithTheDropFile) {
  for (const char* format : {"exitinfo", "door32", "doorsys", "chain", "dorinfo"}) {
    SCOPED_TRACE(format);
    test::TempDir bbs;
    bbs.Write("door.sh", kShowingDoor);
    // Adding the bit keeps the read permission, which the shell needs as well to run a script.
    std::filesystem::permissions(bbs.File("door.sh"), std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    auto caller = RemoteCaller::OnSocketPair();
    DoorProcess::Options run;
    // The tool starts one level above the node's folder. The door runs inside that folder, where
    // ./door.sh would no longer be found, so the tool has to resolve the path against its own
    // starting folder.
    run.working_directory = bbs.path();
    run.program = QUELM_DEMO_BBS_BINARY;
    // A folder and a door relative to where the tool is started.
    run.arguments = {"node", "--remote", "--node", "2",      "--drop-file",
                     format, "--line",   "stdio",  "--door", "./door.sh"};
    run.caller_descriptor = caller->door_end();
    run.caller_on_standard_streams = true;
    DoorProcess door(run);
    // Only after the start, since the door process is given this descriptor. A copy kept open here
    // would hide the closing of the line from the caller.
    caller->ReleaseDoorEnd();
    ASSERT_EQ(caller->WaitForExit(door, kScreenWait), 0) << caller->received();

    // The script prints its folder with pwd -P, so links in the temporary path must be resolved
    // here too. canonical needs an existing folder, hence its place after the run.
    const std::string node = std::filesystem::canonical(bbs.File("node")).string();
    DemoBbsOptions options;
    // The format and node must repeat the command line above, as the expected path follows from
    // them: dorinfo with node 2 means DORINFO2.DEF.
    options.drop_file = *DemoDropFileNamed(format);
    options.caller_node = 2;
    const std::string drop_file = DemoDropFilePath(node, options);
    const std::string& seen = caller->received();
    EXPECT_TRUE(seen.starts_with("arguments: 1 " + drop_file + "\n")) << seen;
    EXPECT_NE(seen.find("folder: " + node + "\n"), std::string::npos) << seen;
    // Only the exitinfo format comes with RA set, to the node's folder. For the others the
    // script's ${RA-none} prints "none", which proves the variable is unset and not merely empty.
    const std::string ra = options.drop_file == DemoDropFile::kExitInfo ? node : "none";
    EXPECT_NE(seen.find("line: stdio RA: " + ra + "\n"), std::string::npos) << seen;
    // The caller got the file byte for byte.
    const std::string bytes = bbs.Read("node/" + drop_file.substr(drop_file.rfind('/') + 1));
    // An empty text would be found anywhere, and the comparison below would then prove little.
    EXPECT_FALSE(bytes.empty());
    EXPECT_NE(seen.find(bytes + "end of the drop file\n"), std::string::npos) << seen;
  }
}

// The command line itself is valid here, so the exit code is 1 and not the 2 of a refused option.
// The reason after the colon is left unchecked.
TEST(DemoBbsToolTest, ADoorThatCannotBeStartedIsNamed) {
  test::TempDir bbs;
  const ToolRun run = RunTool("'" + bbs.File("node") + "' --drop-file door32 --door '" + bbs.File("missing") + "'");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("cannot start the door " + bbs.File("missing") + ": "), std::string::npos) << run.output;
}

}  // namespace
}  // namespace quelm
