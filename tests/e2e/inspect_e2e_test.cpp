// quelm-inspect run as a sysop runs it, on the files of a demo BBS and on a
// drop file cut short.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "door/core/exit_info.h"
#include "door/core/language.h"
#include "door/core/ra_config.h"
#include "door/session/drop_files.h"
#include "support/temp_dir.h"
#include "tools/demo_bbs.h"

namespace quelm {
namespace {

// What one run of the tool left behind. The status stays -1 when the pipe could not be opened or
// the tool did not exit by itself, so no expected status (0, 1 or 2) can match such a run.
struct InspectRun {
  std::string output;
  int status = -1;
};

// The command goes through the shell that popen starts, so the arguments are split at spaces and
// not quoted: paths must hold no blanks or shell characters. Standard error is folded into the
// same pipe, so a test finds the tool's complaints and its listing in one string.
InspectRun Inspect(const std::string& arguments) {
  InspectRun run;
  FILE* pipe = popen((std::string(QUELM_INSPECT_BINARY) + " " + arguments + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  // Reads until end of file before pclose, so a long listing cannot fill the pipe and leave the
  // tool waiting. The byte count is passed on, so a zero byte in the output would not cut the
  // string.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Takes the field names from the record's own table, so a field added there is expected in the
// output without a change here. Only the presence of each name is checked; offsets, widths and
// values are left to the literal lines in the tests.
template <typename Record>
void ExpectEveryField(const std::string& output) {
  for (const record::Field& field : Record::kFields) {
    EXPECT_NE(output.find(std::string(field.name)), std::string::npos) << field.name;
  }
}

// The fixture is built anew for each test, so a test may add, cut or replace files in its BBS
// folder without touching another's.
class InspectE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DemoBbsOptions options;
    options.remote = true;
    ASSERT_TRUE(MakeDemoBbs(bbs_.path(), options));
  }
  // Each path gets a space in front, the first one too, so the result can be appended straight
  // after an option such as --json.
  std::string Files(std::initializer_list<const char*> names) const {
    std::string list;
    for (const char* name : names) list += " " + bbs_.File(name);
    return list;
  }
  test::TempDir bbs_;
};

TEST_F(InspectE2eTest, TheDemoBbsFieldByField) {
  const InspectRun run = Inspect(
      Files({"EXITINFO.BBS", "USERON.BBS", "CONFIG.RA", "MODEM.RA", "LIMITS.RA", "LANGUAGE.RA", "DORINFO1.DEF"}));
  SCOPED_TRACE(run.output);
  EXPECT_EQ(run.status, 0);
  ExpectEveryField<ExitInfoRecord>(run.output);
  ExpectEveryField<OnlineRecord>(run.output);
  ExpectEveryField<ConfigRaImage>(run.output);
  ExpectEveryField<ModemRaImage>(run.output);
  ExpectEveryField<LimitsRecord>(run.output);
  ExpectEveryField<LanguageRecord>(run.output);
  // The columns are offset, width, name and value. A run of unnamed bytes is shown as a range with
  // its last byte included: 42 + 199 - 1 = 240, just before CallerName at 241. Records are counted
  // from 0, so record 1 of a 214-byte record covers 214 to 427.
  for (const char* line : {
           "     241     36  CallerName              \"Demo Caller\"\n",
           "    1293      2  TimeLeft                60\n",
           "      42    199  42..240                 (not known to the door, all zero)\n",
           "  record 1 (file bytes 214..427)\n",
           "      32      1  ComPort                 1\n",
       }) {
    EXPECT_NE(run.output.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(run.output.find("stops:"), std::string::npos);

  // For a text file the offset is that of the line's first byte, with CR and LF counted: the eight
  // lines before the minutes take 3+3+7+8+3+10+6+4 = 44 bytes, and "45" is 2 wide.
  bbs_.Write("door32.sys", "2\r\n5\r\n38400\r\nMy BBS\r\n7\r\nJane Doe\r\nJane\r\n30\r\n45\r\n1\r\n3\r\n");
  const InspectRun door32 = Inspect(bbs_.File("door32.sys"));
  EXPECT_EQ(door32.status, 0) << door32.output;
  EXPECT_NE(door32.output.find("      44      2  minutes left            45\n"), std::string::npos) << door32.output;
}

TEST_F(InspectE2eTest, ATruncatedExitInfoShowsWhatCanBeReadAndWhereItStops) {
  // The cut falls inside a field on purpose: SecurityLevel ends at byte 692 and is whole, while
  // HighRead needs 693 to 696 and has only its first two bytes.
  const std::string cut = bbs_.Read("EXITINFO.BBS").substr(0, 695);
  bbs_.Write("node1-EXITINFO.BBS", cut);
  // The copy's name is not that of a known format, so --as has to give the type; here in lower
  // case, below in upper case.
  const InspectRun text = Inspect("--as exitinfo.bbs " + bbs_.File("node1-EXITINFO.BBS"));
  SCOPED_TRACE(text.output);
  EXPECT_EQ(text.status, 1);
  EXPECT_NE(text.output.find("     691      2  SecurityLevel           20\n"), std::string::npos);
  EXPECT_EQ(text.output.find("CallerCalls"), std::string::npos) << "nothing past the end is shown";
  EXPECT_NE(text.output.find("  stops: the file ends at byte 695 of the 2363-byte record, inside HighRead "
                             "(bytes 693..696)\n"),
            std::string::npos);

  // The --as stands after MODEM.RA and applies to the file that follows it, so MODEM.RA is still
  // known by its own name. One cut file makes the status 1 though the other is whole.
  const InspectRun json =
      Inspect("--json" + Files({"MODEM.RA"}) + " --as EXITINFO.BBS " + bbs_.File("node1-EXITINFO.BBS"));
  SCOPED_TRACE(json.output);
  EXPECT_EQ(json.status, 1);
  for (const char* part : {
           "\"type\": \"EXITINFO.BBS\", \"size\": 695, \"whole\": false, \"stop\": \"the file ends at byte 695",
           "{\"name\": \"CallerName\", \"offset\": 241, \"width\": 36, \"value\": \"Demo Caller\", \"note\": null}",
           "{\"name\": null, \"offset\": 42, \"width\": 199, \"value\": null, \"note\": \"all zero\"}",
           "\"type\": \"MODEM.RA\", \"size\": 1159, \"whole\": true, \"stop\": null",
       }) {
    EXPECT_NE(json.output.find(part), std::string::npos) << part;
  }
}

TEST_F(InspectE2eTest, FilesItCannotReadAreNamed) {
  const InspectRun run =
      Inspect(bbs_.File("ENGLISH.RAL") + " " + bbs_.File("LIMITS.RA") + " " + bbs_.File("USERON.BBS.gone"));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("ENGLISH.RAL: not a file the door reads"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("LIMITS.RA: "), std::string::npos) << "the others are still shown";
  // No file named at all has a status of its own, apart from the 1 for a file that could not be
  // shown.
  EXPECT_EQ(Inspect("").status, 2);
}

// A BBS on Linux writes its files in lower case; the sysop types the names
// as the README gives them, and the door itself would find them so.
TEST_F(InspectE2eTest, FilesAreFoundInAnyLetterCase) {
  test::TempDir lower;
  DemoBbsOptions options;
  options.remote = true;
  options.lower_case_names = true;
  ASSERT_TRUE(MakeDemoBbs(lower.path(), options));
  // Makes sure the names on disk really are in lower case; otherwise the lookups below would prove
  // nothing.
  ASSERT_TRUE(lower.Exists("config.ra"));
  const InspectRun run =
      Inspect(lower.File("CONFIG.RA") + " " + lower.File("EXITINFO.BBS") + " " + lower.File("DorInfo1.Def"));
  SCOPED_TRACE(run.output);
  EXPECT_EQ(run.status, 0);
  // The heading gives the format's name in capitals, then the path as it is on disk and not as it
  // was typed.
  EXPECT_NE(run.output.find("CONFIG.RA: " + lower.File("config.ra") + ", "), std::string::npos);
  EXPECT_NE(run.output.find("     241     36  CallerName              \"Demo Caller\"\n"), std::string::npos);
  EXPECT_NE(run.output.find("DORINFO1.DEF: " + lower.File("dorinfo1.def") + ", "), std::string::npos);
}

// A FIFO would wait for a writer and a device may never end: neither is
// read, each is named, and the others are still shown.
TEST_F(InspectE2eTest, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
  ASSERT_EQ(mkfifo(bbs_.File("door32.sys").c_str(), 0600), 0);
  // A writer that holds the FIFO open and says nothing.
  const int writer = open(bbs_.File("door32.sys").c_str(), O_RDWR | O_CLOEXEC);
  // Opening the FIFO for both reading and writing returns at once on Linux, where a write-only
  // open would wait for a reader.
  ASSERT_GE(writer, 0);
  const InspectRun run = Inspect(bbs_.File("door32.sys") + " --as DORINFO1.DEF /dev/zero " + bbs_.File("DORINFO1.DEF"));
  // Held until the tool has ended: with a writer present, a read of the FIFO would block instead
  // of seeing end of file.
  close(writer);
  SCOPED_TRACE(run.output);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find(bbs_.File("door32.sys") + ": a FIFO or pipe, not a regular file: not read"),
            std::string::npos);
  EXPECT_NE(run.output.find("/dev/zero: a device, not a regular file: not read"), std::string::npos);
  EXPECT_NE(run.output.find("DORINFO1.DEF: " + bbs_.File("DORINFO1.DEF")), std::string::npos);
}

// The Node.js host's DOOR32.SYS, with comm handle -1: the line comes from
// FOSSIL_COM1, which is a set-up to make, not a file the door refuses.
TEST_F(InspectE2eTest, AHandleOfMinusOneIsNoStop) {
  bbs_.Write("door32.sys",
             "2\r\n-1\r\n115200\r\nSome Node BBS\r\n3\r\nJane Caller\r\nJaney\r\n30\r\n546\r\n1\r\n1\r\n");
  const InspectRun run = Inspect(bbs_.File("DOOR32.SYS"));
  SCOPED_TRACE(run.output);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find(
                "       3      2  comm handle             -1  (no handle: the line must come from FOSSIL_COM1)\n"),
            std::string::npos);
  EXPECT_EQ(run.output.find("stops:"), std::string::npos);
}

// Each text format of the drop-file table, as a sysop looks at it: the
// record the door makes and every line by its name, in text and in JSON;
// a password is never shown; a damaged file stops where the door would.
TEST_F(InspectE2eTest, EachTextFormatInTextAndJson) {
  const auto lines = [](std::vector<std::string> each) {
    std::string text;
    for (const std::string& line : each) text += line + "\r\n";
    return text;
  };
  std::vector<std::string> door_sys = {
      "COM0:",    "0",        "8",         "2",  "0",  "Y",        "N",    "Y",     "Y",   "Jane Caller", "Springfield",
      "555-1234", "555-5678", "HUSH-HUSH", "30", "12", "12/24/26", "2700", "99999", "GR",  "24",          "N",
      "1",        "1",        "12/31/99",  "12", "Z",  "0",        "0",    "0",     "1000"};
  std::vector<std::string> chain(32, "0");
  chain[1] = "Janey";
  chain[2] = "Jane Caller";
  chain[14] = "1";
  chain[15] = "2700.5";
  chain[20] = "2";
  const std::vector<std::string> dor_info = {
      "BBS", "The", "Sysop", "COM2", "38400 BAUD,N,8,1", "0", "JANE", "CALLER", "Springfield", "2", "30", "45", "-1"};
  const struct {
    const char* name;  // as the host spells it
    std::string file;
    std::vector<std::string> text;  // lines the text shows
    std::vector<std::string> json;  // parts of the JSON
    int status = 0;
  } cases[] = {
      {"door.sys",
       lines(door_sys),
       {"DOOR.SYS: ", "    1293      2  TimeLeft                 60000\n",
        "       0      0  ComPort                  0  (a local session: COM0: on line 1)\n",
        "      77      9  password                 (not shown)\n",
        "(lines 32 to 52 are not in the file: the door takes their defaults)"},
       {"\"type\": \"DOOR.SYS\"", "{\"name\": \"password\", \"offset\": 77, \"width\": 9, \"value\": null",
        "{\"name\": \"minutes left\", \"offset\": 112, \"width\": 5, \"value\": 99999"}},
      {"Chain.Txt",
       lines(chain),
       {"CHAIN.TXT: ", "    1293      2  TimeLeft                45\n",
        "     507     36  CallerHandle            \"Janey\"\n", "  seconds left            \"2700.5\"\n"},
       {"\"type\": \"CHAIN.TXT\"", "{\"name\": \"ComPort\", \"offset\": 0, \"width\": 0, \"value\": 2"}},
      {"DORINFO1.DEF",
       lines(dor_info),
       {"  alone: the caller's record the door makes from it",
        "     241     36  CallerName              \"JANE CALLER\"\n", "     676      1  UserFlags2              2\n",
        "  beside EXITINFO.BBS: the COM port\n"},
       {"\"title\": \"alone: its lines\""}},
      {"door.sys",
       lines(std::vector<std::string>(door_sys.begin(), door_sys.begin() + 20)),
       {"  stops: line 21 (screen length) is missing: the door does not start from this file\n"},
       {"\"whole\": false"},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir folder;
    folder.Write(c.name, c.file);
    const InspectRun text = Inspect(folder.File(c.name));
    EXPECT_EQ(text.status, c.status) << text.output;
    for (const std::string& part : c.text) EXPECT_NE(text.output.find(part), std::string::npos) << part << text.output;
    const InspectRun json = Inspect("--json " + folder.File(c.name));
    EXPECT_EQ(json.status, c.status) << json.output;
    for (const std::string& part : c.json) EXPECT_NE(json.output.find(part), std::string::npos) << part << json.output;
    // Part of the password is enough to fail, in either output, and the shortened DOOR.SYS still
    // contains that line.
    for (const InspectRun* run : {&text, &json}) EXPECT_EQ(run->output.find("HUSH"), std::string::npos) << run->output;
  }
}

}  // namespace
}  // namespace quelm
