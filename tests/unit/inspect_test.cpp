// The drop-file inspector over damaged, short and odd files: what it shows of
// each, and where it says it stops.
#include "tools/inspect.h"

#include <gtest/gtest.h>

#include <string>

#include "door/core/exit_info.h"
#include "door/session/drop_files.h"
#include "tools/demo_bbs.h"

namespace quelm::inspect {
namespace {

// The iterator pair copies the record's whole image, NUL bytes included, so that a case can cut it
// with substr or append to it.
std::string Bytes(const auto& record) { return std::string(record.bytes().begin(), record.bytes().end()); }

// The entry named so, or the last one when name is empty.
const Entry* Find(const Report& report, const std::string& name) {
  const Entry* found = nullptr;
  for (const Section& section : report.sections) {
    for (const Entry& entry : section.entries) {
      // There is no early return: each match overwrites the one before, so of several entries with
      // the same name the last wins, and an empty name ends on the last entry of the last section
      // that has one. The pointer leads into the report and is good only while that report lives;
      // it is null when nothing matches.
      if (name.empty() || entry.name == name) found = &entry;
    }
  }
  return found;
}

TEST(InspectTest, ShortAndDamagedFilesSayWhereTheyStop) {
  DemoBbsOptions options;
  options.remote = true;
  // The binary images start out whole, and the cases below cut them at chosen bytes. Offsets and
  // record numbers count from 0: substr(0, 250) keeps bytes 0 to 249, so 9 bytes of CallerName,
  // which starts at 241, are left. For the user file, 214 + 100 bytes are record 0 whole and 100
  // bytes of record 1.
  const std::string exit_info = Bytes(DemoExitInfo(options));
  const std::string user_on = DemoUserOn(options);
  const std::string limits = DemoLimits();
  struct Case {
    FileType type;
    std::string bytes;
    std::string stop;        // a part of the stop message; empty: read whole
    std::string last_field;  // the last entry read ("" = bytes the door does not know)
  };
  const Case cases[] = {
      {FileType::kExitInfo, exit_info, "", ""},
      {FileType::kExitInfo, exit_info.substr(0, 250),
       "the file ends at byte 250 of the 2363-byte record, inside CallerName (bytes 241..276)", ""},
      {FileType::kExitInfo, exit_info.substr(0, 1000), "FirstCallDate and what follows are missing", ""},
      {FileType::kExitInfo, exit_info.substr(0, 2300), "in bytes the door does not know after the last field", ""},
      {FileType::kExitInfo, exit_info + "extra", "", ""},
      {FileType::kExitInfo, "", "the file is empty", "-"},
      {FileType::kUserOn, user_on.substr(0, 214 + 100),
       "record 1 is cut off after 100 of its 214 bytes, inside OnlineLocation (bytes 75..100); the door looks only "
       "at whole records",
       ""},
      {FileType::kLimits, limits.substr(0, 85), "record 1 is cut off after 5 of its 80 bytes, inside DownloadLimits[0]",
       "TimeLimit"},
      {FileType::kDorInfo, "BBS\r\nSysop\r\n", "the file has 2 of the 4 lines the door reads", "ComPort"},
      {FileType::kDorInfo, "BBS\nA\nB\nCOM2\n19200\n", "", ""},
      {FileType::kDoor32, "2\r\n5\r\n38400\r\nMy BBS\r\n7\r\nJane Doe\r\nJane\r\n30\r\n45\r\n1\r\n3\r\n", "",
       "node number"},
      {FileType::kDoor32, "0\r\n0\r\n0\r\nMy BBS\r\n7\r\nJane Doe\r\nJane\r\n30\r\n",
       "line 9 (minutes left) is missing: the door does not start from this file", "security level"},
      {FileType::kDoor32, "9\r\n5\r\n38400\r\nMy BBS\r\n7\r\nJane Doe\r\nJane\r\n30\r\n45\r\n1\r\n3\r\n",
       "line 1 (comm type) is not valid", "comm type"},
  };
  for (const Case& c : cases) {
    const Report report = Inspect(c.type, "FILE", c.bytes);
    // A failed check prints the whole report, which tells which case it was, as each is inspected
    // under the same name FILE.
    SCOPED_TRACE(FormatText(report));
    // An empty stop needs its own comparison, because find("") succeeds in any string and would
    // let an unexpected stop message pass.
    if (c.stop.empty()) {
      EXPECT_EQ(report.stop, "");
    } else {
      EXPECT_NE(report.stop.find(c.stop), std::string::npos) << report.stop;
    }
    const Entry* last = Find(report, "");
    // "-" stands for a report with no entries at all; the empty string is already taken by entries
    // without a name.
    if (c.last_field == "-") {
      EXPECT_EQ(last, nullptr);
    } else {
      // ASSERT leaves the test here, since the next line would dereference a null pointer; the
      // cases after it then do not run.
      ASSERT_NE(last, nullptr);
      EXPECT_EQ(last->name, c.last_field);
    }
  }
}

TEST(InspectTest, ValuesAreShownWithoutActingOnTheTerminal) {
  ExitInfoRecord record;
  // ESC [2J would clear an ANSI terminal if it were printed raw, and 0x82 is é in code page 437.
  // The report must escape the first, in one way for text and another for JSON, and convert the
  // second to UTF-8.
  record.SetCallerName("\x1b[2JCaf\x82");
  // The field's offset is that of its length byte, so this spoils the length and leaves the
  // characters alone.
  record.SetU8(ExitInfoRecord::kCallerLocation.offset, 200);  // more than its 25 places
  record.SetU8(ExitInfoRecord::kWantsChat.offset, 5);
  record.SetFlagSets("\x01\x80\xff\x00");
  const Report report = Inspect(FileType::kExitInfo, "EXITINFO.BBS", Bytes(record));

  EXPECT_EQ(Find(report, "CallerName")->shown, "\"\\x1B[2JCafé\"");
  EXPECT_EQ(Find(report, "CallerName")->json, "\"\\u001B[2JCafé\"");
  EXPECT_EQ(Find(report, "CallerLocation")->note, "length byte 200, more than its 25 places: read as 25");
  EXPECT_EQ(Find(report, "WantsChat")->shown, "true");
  EXPECT_EQ(Find(report, "WantsChat")->note, "byte 5");
  EXPECT_EQ(Find(report, "FlagSets")->shown, "01 80 FF 00");
  // Odd values get a note on their own entry; the record still counts as read to its end.
  EXPECT_EQ(report.stop, "");

  const Report dor_info = Inspect(FileType::kDorInfo, "DORINFO1.DEF", "BBS\r\nA\r\nB\r\nCOMX\r\n");
  EXPECT_EQ(Find(dor_info, "ComPort")->shown, "0");
  EXPECT_EQ(Find(dor_info, "ComPort")->note, "no digit there: no COM port");
}

TEST(InspectTest, Door32LinesWithTheValuesTheDoorTakes) {
  // Lines ending in a bare LF are accepted too. Comm type 0 makes the session local, so COM1 as
  // the handle does no harm, and "more" is a twelfth line after the eleven that are read.
  const Report report =
      Inspect(FileType::kDoor32, "DOOR32.SYS", "0\nCOM1\n0\nMy BBS\n7\n  Jane Doe \nJane\n30\n45\n1\n3\nmore\n");
  SCOPED_TRACE(FormatText(report));
  EXPECT_EQ(report.stop, "");
  EXPECT_EQ(Find(report, "comm handle")->note, "a local session: not used");
  EXPECT_EQ(Find(report, "real name")->shown, "\"Jane Doe\"") << "as the door reads it, without the blanks";
  EXPECT_EQ(Find(report, "node number")->json, "3");
  EXPECT_EQ(Find(report, "")->note, "after the lines the door reads");

  // A host whose sysop names the line writes -1: a set-up to make, no stop.
  const Report minus_one =
      Inspect(FileType::kDoor32, "DOOR32.SYS", "2\r\n-1\r\n115200\r\nB\r\n3\r\nJ\r\nJ\r\n30\r\n546\r\n1\r\n1\r\n");
  EXPECT_EQ(minus_one.stop, "");
  EXPECT_EQ(Find(minus_one, "comm handle")->shown, "-1");
  EXPECT_EQ(Find(minus_one, "comm handle")->note, "no handle: the line must come from FOSSIL_COM1");
}

TEST(InspectTest, FileTypesByNameInAnyCase) {
  EXPECT_EQ(TypeOfName("/srv/bbs/node1/exitinfo.bbs"), FileType::kExitInfo);
  EXPECT_EQ(TypeOfName("DorInfo1.Def"), FileType::kDorInfo);
  EXPECT_EQ(TypeOfName("UserOn.BBS"), FileType::kUserOn);
  EXPECT_EQ(TypeOfName("door32.sys"), FileType::kDoor32);
  // The ending counts as part of the name, so a backup copy is not taken for the drop file itself.
  EXPECT_EQ(TypeOfName("EXITINFO.BBS.bak"), std::nullopt);
  // Every text format of the drop-file table has its type, by its name.
  for (const DropFileFormatRow& row : DropFileFormats()) {
    // Rows without a parse function are passed over.
    if (!row.parse) continue;
    ASSERT_EQ(TypeOfName(row.name), TextFormatType(row.format)) << row.name;
    EXPECT_EQ(TypeName(TextFormatType(row.format)), row.name);
    // An empty file, and one of a few blank lines, stop and say where.
    EXPECT_EQ(Inspect(TextFormatType(row.format), "FILE", "").stop, "the file is empty") << row.name;
    // Only the presence of a message is checked here, not its wording.
    EXPECT_NE(Inspect(TextFormatType(row.format), "FILE", "\r\n\r\n").stop, "") << row.name;
  }
  // The digit in this name may vary: 3 gives the same type as 1 above.
  EXPECT_EQ(TypeOfName("DorInfo3.Def"), FileType::kDorInfo);
  EXPECT_EQ(TypeOfName("chain.txt"), TextFormatType(DropFileFormat::kChainTxt));
}

}  // namespace
}  // namespace quelm::inspect
