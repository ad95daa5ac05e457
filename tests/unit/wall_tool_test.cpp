// quelm-wall's verbs on walls with odd lines, run in this process on a wall
// in a temporary folder; the text it takes as UTF-8 and the text it shows.
#include "tools/wall.h"
#include "app/wall_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "app/wall_file.h"
#include "door/core/door_state.h"
#include "platform/cp437.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/file_errors.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

// Every kind of line the door shows oddly, and two it shows as meant.
const std::string kOddWall = std::string("12:hello\r\n") +           // 1
                             "no prefix\r\n" +                       // 2
                             "99:blinks\r\n" +                       // 3
                             "0:invisible\r\n" +                     // 4
                             "7:" + std::string(90, 'x') + "\r\n" +  // 5
                             "3:ctl\x1b[5m\xe9\x01\r\n";             // 6

// An empty string means something different in each text field. An empty err_holds demands that
// the error output is empty. An empty out is skipped when the status is 0 and must match
// otherwise. An empty wall_after skips the look at the file, except after clear, where the file
// itself must be empty.
struct VerbCase {
  std::vector<std::string> arguments;
  // In the table 0 goes with a verb carried out, 1 with odd lines found by check or a line that
  // delete had to leave, and 2 with arguments that are refused. So delete 7 gives 1, because 7 is
  // a possible line number that this wall of 6 lacks, while delete 13 gives 2.
  int status;
  std::string out;         // expected standard output
  std::string err_holds;   // a part of the error output ("" when none is expected)
  std::string wall_after;  // the file afterwards
};

class WallToolTest : public ::testing::Test {
 protected:
  // The tool runs on the door's own code within this process, so state left by one test would
  // otherwise carry over into the next.
  void SetUp() override {
    ResetDoorState();
    ResetWallLines();
  }
  // Names the temporary folder as the wall ahead of the verb, and empties both outputs first, so a
  // check sees the text of the latest call alone. The arguments are taken by value, which leaves a
  // table row as it was. Whether there is a terminal is told to the tool, so the result doesn't
  // depend on where the tests run.
  int Run(std::vector<std::string> arguments, bool terminal = false) {
    arguments.insert(arguments.begin(), {"--wall", home.path()});
    out.clear();
    err.clear();
    wall_tool::Surroundings surroundings;
    surroundings.terminal = terminal;
    return wall_tool::Run(arguments, surroundings, out, err);
  }
  test::TempDir home;
  std::string out, err;
};

TEST_F(WallToolTest, EveryVerbOnAWallWithOddLines) {
  // 76 letters, because the prefix "7:" counts towards the 78 characters a stored line keeps.
  const std::string xs78(76, 'x');
  const VerbCase cases[] = {
      {{"list"},
       0,
       " 1   12:hello\n"
       " 2 ! no prefix   <- no colour prefix\n"
       " 3 ! 99:blinks   <- colour 99 outside 1 to 14\n"
       " 4 ! 0:invisible   <- colour 0 outside 1 to 14\n"
       " 5 ! 7:" +
           std::string(90, 'x') +
           "   <- longer than the door keeps (92 characters, 78 kept)\n"
           " 6   3:ctl\\x1B[5m\xce\x98\\x01\n",
       "",
       kOddWall},
      {{"check"},
       1,
       " 2 ! no prefix   <- no colour prefix\n"
       " 3 ! 99:blinks   <- colour 99 outside 1 to 14\n"
       " 4 ! 0:invisible   <- colour 0 outside 1 to 14\n"
       " 5 ! 7:" +
           std::string(90, 'x') + "   <- longer than the door keeps (92 characters, 78 kept)\n",
       "",
       kOddWall},
      {{"check", "--fix"},
       0,
       "fixed 2: 7:no prefix\nfixed 3: 7:blinks\nfixed 4: 7:invisible\nfixed 5: 7:" + xs78 + "\n",
       "",
       "12:hello\r\n7:no prefix\r\n7:blinks\r\n7:invisible\r\n7:" + xs78 + "\r\n3:ctl\x1b[5m\xe9\x01\r\n"},
      {{"delete", "3", "1"},
       0,
       "deleted 1: 12:hello\ndeleted 3: 99:blinks\n",
       "",
       "0:no prefix\r\n0:invisible\r\n7:" + xs78 + "\r\n3:ctl\x1b[5m\xe9\x01\r\n"},
      {{"delete", "1", "--expect", "hel"},
       0,
       "deleted 1: 12:hello\n",
       "",
       "0:no prefix\r\n99:blinks\r\n0:invisible\r\n7:" + xs78 + "\r\n3:ctl\x1b[5m\xe9\x01\r\n"},
      // The wall moved on since the sysop listed it: line 1 is another line.
      {{"delete", "1", "2", "--expect", "prefix"},
       1,
       "deleted 2: 0:no prefix\n",
       "line 1 no longer holds \"prefix\": kept",
       "12:hello\r\n99:blinks\r\n0:invisible\r\n7:" + xs78 + "\r\n3:ctl\x1b[5m\xe9\x01\r\n"},
      {{"delete", "7"}, 1, "", "no line 7, the wall has 6: nothing deleted", kOddWall},
      {{"delete", "13"}, 2, "", "a line number is 1 to 12, not 13", kOddWall},
      {{"delete", "x"}, 2, "", "a line number is 1 to 12, not x", kOddWall},
      {{"delete"}, 2, "", "usage:", kOddWall},
      {{"clear"}, 0, "cleared 6 lines\n", "", ""},
      {{"add", "4", "caf\xc3\xa9 \xe2\x96\x91"},
       0,
       "added 7: 4:caf\xc3\xa9 \xe2\x96\x91\n",
       "",
       "12:hello\r\n0:no prefix\r\n99:blinks\r\n0:invisible\r\n7:" + xs78 + "\r\n3:ctl\x1b[5m\xe9\x01\r\n" +
           "4:caf\x82 \xb0\r\n"},
      {{"add", "4", "two", "words"}, 0, "added 7: 4:two words\n", "", ""},
      {{"add", "15", "x"}, 2, "", "a colour is 1 to 14, not 15", kOddWall},
      {{"add", "0", "x"}, 2, "", "a colour is 1 to 14, not 0", kOddWall},
      {{"add", "4", "price 5\xe2\x82\xac"}, 2, "", "character 8 (U+20AC)", kOddWall},
      {{"add", "4", "bell\x07"}, 2, "", "character 5 (U+0007) is a control character", kOddWall},
      {{"add", "4", "bad \xc3"}, 2, "", "character 5 (byte 5) is not UTF-8", kOddWall},
      {{"add", "4", std::string(73, 'y')}, 2, "", "TEXT has 73 characters; a wall line holds 72", kOddWall},
      {{"add", "4", ""}, 2, "", "TEXT is empty", kOddWall},
      {{"frobnicate"}, 2, "", "unknown verb frobnicate", kOddWall},
      {{"list", "--colour"}, 2, "", "unknown option --colour", kOddWall},
  };
  for (const VerbCase& c : cases) {
    std::string joined;
    for (const std::string& argument : c.arguments) joined += argument + " ";
    // The cases share one test, so the trace tells which command line a failure belongs to.
    SCOPED_TRACE(joined);
    // Each case starts from the same six lines, whatever the case before it did to the file.
    home.Write("QUELM.DAT", kOddWall);
    EXPECT_EQ(Run(c.arguments), c.status) << err;
    // A refused command must leave standard output empty, so an empty expectation is still
    // compared when the status is not 0.
    if (!c.out.empty() || c.status != 0) {
      EXPECT_EQ(out, c.out);
    }
    if (c.err_holds.empty()) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_NE(err.find(c.err_holds), std::string::npos) << err;
    }
    // Clear is let through by name because its expected wall is the empty string, which in other
    // rows means that the file is not compared.
    if (!c.wall_after.empty() || c.arguments[0] == "clear") {
      EXPECT_EQ(home.Read("QUELM.DAT"), c.wall_after);
    }
  }
}

TEST_F(WallToolTest, AnAddScrollsAFullWallAsACallersDoes) {
  std::string wall;
  for (int i = 1; i <= 12; ++i) wall += "5:line " + std::to_string(i) + "\r\n";
  home.Write("QUELM.DAT", wall);
  ASSERT_EQ(Run({"add", "14", "newest"}), 0) << err;
  EXPECT_EQ(home.Read("QUELM.DAT"), wall.substr(wall.find("5:line 2")) + "14:newest\r\n");
  // A status of 0 shows that the scrolled wall has no odd line, where check gives 1 on the odd
  // wall above.
  ASSERT_EQ(Run({"check"}), 0);
}

// The door's colours follow the PC's order and the terminal's codes the ANSI order: 12 is bright
// red, shown as 91, and 1 is blue, shown as 34. A line with no usable colour gets no colour codes,
// and the escape and bell bytes stored in the second line come out as visible text.
TEST_F(WallToolTest, OnATerminalEachLineIsInItsColourAndNoControlByteGetsThrough) {
  home.Write("QUELM.DAT", "12:red\r\n1:blue\x1b]0;title\x07\r\nplain\r\n");
  ASSERT_EQ(Run({"list"}, true), 0);
  EXPECT_EQ(out,
            " 1   \x1b[0;91m12:red\x1b[0m\n"
            " 2   \x1b[0;34m1:blue\\x1B]0;title\\x07\x1b[0m\n"
            " 3 ! plain   <- no colour prefix\n");
  // With --plain the colour codes stay away even though the tool is told it has a terminal.
  ASSERT_EQ(Run({"list", "--plain"}, true), 0);
  EXPECT_EQ(out.find("\x1b[0;"), std::string::npos);
}

TEST_F(WallToolTest, EveryByteShowsAsItsGlyphOrAsAnEscape) {
  std::string all;
  for (int byte = 1; byte < 256; ++byte) all += static_cast<char>(byte);
  const std::string shown = wall_tool::ShownText(all);
  for (const char c : shown) {
    // Where char is signed, a byte such as E9 would be negative and count as less than 0x20, so it
    // is made unsigned before the comparison.
    const auto byte = static_cast<uint8_t>(c);
    EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << int(byte);
  }
  // Every glyph from 128 to 255 comes back as its byte.
  std::string high;
  // The way back is tried on the upper half alone, since a control byte is shown as an escape of
  // several characters: 07 becomes a backslash, an x and two digits, which would come back as four
  // bytes.
  for (int byte = 128; byte < 256; ++byte) high += static_cast<char>(byte);
  const wall_tool::Cp437Text back = wall_tool::Cp437FromUtf8(wall_tool::ShownText(high));
  EXPECT_EQ(back.refusal, "");
  EXPECT_EQ(back.bytes, high);
}

TEST_F(WallToolTest, AMissingWallListsEmptyAndAnAddMakesIt) {
  EXPECT_EQ(Run({"list"}), 0);
  EXPECT_NE(err.find("no wall yet"), std::string::npos);
  // A mask of 022 takes the group's write permission from a newly created file, turning 0664 into
  // 0644. The check of the mode below therefore shows that the tool grants it in spite of the
  // mask.
  const mode_t umask_was = umask(022);
  ASSERT_EQ(Run({"add", "2", "first"}), 0) << err;
  umask(umask_was);
  EXPECT_EQ(home.Read("QUELM.DAT"), "2:first\r\n");
  // Group-writable, as every wall the door makes.
  struct stat status {};
  ASSERT_EQ(stat(home.File("QUELM.DAT").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0664u);
}

TEST_F(WallToolTest, AFailureNamesTheFileAndTheReason) {
  ASSERT_EQ(mkfifo(home.File("fifo").c_str(), 0644), 0);
  out.clear();
  err.clear();
  wall_tool::Surroundings surroundings;
  // Called directly, because the fixture's Run would name the folder as the wall. Here --wall
  // names the file itself. Nobody holds the other end of the FIFO, so an ordinary blocking open
  // for reading would wait here for good instead of failing with a reason.
  EXPECT_EQ(wall_tool::Run({"--wall", home.File("fifo"), "add", "1", "x"}, surroundings, out, err), 1);
  EXPECT_NE(err.find(home.File("fifo") + ": a FIFO"), std::string::npos) << err;
}

// Lines a vandal writes: markup, a script, raw escape sequences and control
// bytes, and every byte from 128 to 255.
std::string HostileWall() {
  // The 128 high bytes are split into two lines of 64, as one line would be cut at 78 characters
  // and lose part of them.
  std::string high1 = "9:", high2 = "10:";
  for (int byte = 128; byte < 192; ++byte) high1 += static_cast<char>(byte);
  for (int byte = 192; byte < 256; ++byte) high2 += static_cast<char>(byte);
  return "12:<b>bold</b> & \"quoted\" 'single'\r\n"
         "4:<script>alert(1)</script><img src=x onerror=alert(2)>\r\n"
         "2:esc\x1b[31mred\x1b]0;title\x07\x1b[2J\x1b[1;1H\x1b[0m\x01\x02\x08\x7f\x0c end\r\n" +
         high1 + "\r\n" + high2 + "\r\n";
}

// No control character but the line ends of the page itself.
void ExpectNoControlCharacter(std::string_view page, bool escape_sequences = false) {
  for (size_t i = 0; i < page.size(); ++i) {
    const auto byte = static_cast<uint8_t>(page[i]);
    if (byte == '\n' || (escape_sequences && (byte == '\r' || (byte == 0x1b && page.substr(i + 1, 1) == "[")))) {
      continue;
    }
    EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << "byte " << int(byte) << " at " << i;
  }
}

TEST(WallExportTest, AHostileWallComesOutEscapedWithNoControlCharacter) {
  const std::vector<wall_page::ShownLine> lines = wall_page::DrawWall(HostileWall());
  ASSERT_EQ(lines.size(), 5u);
  const std::string page = wall_page::WallHtml(lines, "<Title> & \x1b[31m");
  ExpectNoControlCharacter(page);
  for (const char* markup : {"<b>", "<script", "<img", "\"quoted\"", "'single'"}) {
    EXPECT_EQ(page.find(markup), std::string::npos) << markup;
  }
  EXPECT_NE(page.find("&lt;b&gt;bold&lt;/b&gt; &amp; &quot;quoted&quot; &#39;single&#39;"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(page.find("<title>&lt;Title&gt; &amp; [31m</title>"), std::string::npos);
  // Only the page's own tags, and no script or outside file.
  size_t tags = 0;
  for (size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
    // The name runs from the "<" to the first space or ">", so a span with a class is looked up as
    // "<span". As the wall's own "<" must have become "&lt;", what is found here has to be a tag
    // of the page.
    const std::string_view tag = std::string_view(page).substr(at, page.find_first_of(" >", at) - at);
    const std::set<std::string_view> own{"<!DOCTYPE", "<html",   "<head",  "<meta", "<title", "</title",
                                         "<style",    "</style", "</head", "<body", "<div",   "</div",
                                         "<span",     "</span",  "</body", "</html"};
    EXPECT_TRUE(own.contains(tag)) << tag;
    ++tags;
  }
  // Without a lower bound the loop would also pass on a page with no tags at all.
  EXPECT_GT(tags, 10u);
  EXPECT_EQ(page.find("url("), std::string::npos);
  // Every byte from 128 to 255 as its glyph, as a caller's screen shows it.
  for (int byte = 128; byte < 256; ++byte) {
    EXPECT_NE(page.find(platform::Cp437Utf8(static_cast<uint8_t>(byte))), std::string::npos) << byte;
  }
  // The caller's escape sequence coloured its text; the rest did nothing.
  EXPECT_NE(page.find("<span class=\"f4 b0\">red"), std::string::npos) << page;
}

TEST(WallExportTest, EachLineIsShownAsTheWallScreenDrawsIt) {
  const std::vector<wall_page::ShownLine> lines =
      wall_page::DrawWall("12:centred\r\n3:`c:`Bx\r\n0:black\r\n\r\n5:hidden by the empty line\r\n");
  // Of the five lines in the file, the empty fourth ends the drawing, so the fifth is not drawn
  // and three remain. Colour 0 still counts as a drawn line, though it is black on black.
  ASSERT_EQ(lines.size(), 3u) << "an empty text hides the lines after it";
  // Centred on the 80 columns, in the line's colour.
  EXPECT_EQ(lines[0].row.characters.find("centred"), 37u);
  EXPECT_EQ(static_cast<uint8_t>(lines[0].row.attributes[37]), 12);
  EXPECT_EQ(wall_page::RowText(lines[0].row), "centred");
  EXPECT_EQ(lines[2].colour, 0);
  const std::string json = wall_page::WallJson(lines);
  EXPECT_NE(json.find("{\"colour\": 12, \"text\": \"centred\", \"raw\": \"12:centred\"}"), std::string::npos) << json;
  EXPECT_NE(json.find("{\"colour\": 0, \"text\": \"black\", \"raw\": \"0:black\"}"), std::string::npos) << json;
}

TEST(WallExportTest, JsonAndAnsiOfAHostileWall) {
  const std::vector<wall_page::ShownLine> lines = wall_page::DrawWall(HostileWall());
  const std::string json = wall_page::WallJson(lines);
  ExpectNoControlCharacter(json);
  // Even the markup in the stored text must appear without a literal "<", so the JSON can't open a
  // tag if it is placed inside a page.
  EXPECT_EQ(json.find('<'), std::string::npos);
  // The stored line whole, its control bytes as JSON escapes.
  EXPECT_NE(json.find("\"raw\": \"2:esc\\u001b[31mred\\u001b]0;title\\u0007"), std::string::npos) << json;
  std::string high;
  for (int byte = 128; byte < 192; ++byte) high += platform::Cp437Utf8(static_cast<uint8_t>(byte));
  // The quotes on both sides make this an exact match: 64 glyphs, with nothing lost or added at
  // either end.
  EXPECT_NE(json.find("\"text\": \"" + high + "\""), std::string::npos) << json;
  const std::string ansi = wall_page::WallAnsi(lines);
  ExpectNoControlCharacter(ansi, true);
  for (const char c : ansi) EXPECT_NE(c, '\x07');
  std::string high_bytes;
  for (int byte = 128; byte < 192; ++byte) high_bytes += static_cast<char>(byte);
  // In UTF-8 each of these characters would take two or three bytes, so the run of 64 single bytes
  // is found only if the export keeps the wall's own encoding.
  EXPECT_NE(ansi.find(high_bytes), std::string::npos) << "code page 437 as it is";
}

// Another node holds the lock past the door's bound: the tool waits as the
// door does (30 seconds, in pauses) and names the lock and the reason.
TEST_F(WallToolTest, ALockHeldTooLongEndsTheWaitNamingTheLock) {
  // The clock is replaced so that the wait is measured on the fake one. Its reading is taken as
  // the length of the wait, which relies on it starting at zero.
  test::FakeClock clock;
  platform::InstallClock(&clock);
  home.Write("QUELM.DAT", "1:old\r\n");
  platform::DosFile holder;
  ASSERT_EQ(holder.OpenOrCreate(home.DosDirectory() + "QUELM.LCK", platform::file_mode::kReadWriteDenyNone), 0);
  // Holder and tool are in the same process, so the lock has to conflict between two separate
  // opens of the file, not just between two processes.
  ASSERT_EQ(holder.TryLockExclusive(), 0);
  EXPECT_EQ(Run({"add", "2", "never saved"}), 1);
  const int64_t waited = clock.MonotonicNanoseconds();
  // The fake clock is a local of this test, so it must be uninstalled before the test ends or
  // later code would be left with a dangling pointer.
  platform::InstallClock(nullptr);
  EXPECT_GE(waited, 30'000'000'000);
  EXPECT_LT(waited, 31'000'000'000);
  EXPECT_EQ(err, "quelm-wall: " + platform::FailureDetail(holder, platform::kLockViolation, 0) + "\n");
  EXPECT_NE(err.find(home.File("QUELM.LCK")), std::string::npos) << err;
  // Without the lock nothing may be written, so the old line is still the whole file.
  EXPECT_EQ(home.Read("QUELM.DAT"), "1:old\r\n");
}

// Every save keeps the page current: the door's add and the tool's verbs.
TEST_F(WallToolTest, EverySaveWritesThePageItsVariableNames) {
  test::TempDir site;
  const std::string page = site.File("wall.html");
  ASSERT_EQ(setenv("QUELM_WALL_HTML", page.c_str(), 1), 0);
  home.Write("QUELM.DAT", "3:first\r\n");
  // The door's own add takes its file from here, while the tool is given the folder through
  // --wall; both end up at the same QUELM.DAT.
  UseWallPath(platform::DosPath(home.File("QUELM.DAT")));
  std::vector<std::string> logged;
  SetWallLogWriter([&logged](std::string_view line) { logged.emplace_back(line); });
  AddLineToWallFile("<a caller's line>", 12);
  EXPECT_NE(site.Read("wall.html").find("<span class=\"f12 b0\">&lt;a caller&#39;s line&gt;</span>"), std::string::npos)
      << site.Read("wall.html");
  EXPECT_TRUE(logged.empty());
  // The caller's line is the second one, and taking it out through the tool must also remove it
  // from the page that the door's add wrote.
  ASSERT_EQ(Run({"delete", "2"}), 0) << err;
  EXPECT_EQ(site.Read("wall.html").find("caller"), std::string::npos);
  EXPECT_NE(site.Read("wall.html").find("first"), std::string::npos);
  // A page that cannot be written: one line logged, the wall saved.
  SetWallLogWriter([&logged](std::string_view line) { logged.emplace_back(line); });
  ASSERT_EQ(setenv("QUELM_WALL_HTML", site.File("no/such/folder/wall.html").c_str(), 1), 0);
  AddLineToWallFile("saved all the same", 5);
  EXPECT_EQ(home.Read("QUELM.DAT"), "3:first\r\n5:saved all the same\r\n");
  ASSERT_EQ(logged.size(), 1u);
  // The reason names the lock and not the page, because the lock beside the page is opened first
  // and already fails when the folder doesn't exist.
  EXPECT_EQ(logged[0], "The wall page " + site.File("no/such/folder/wall.html") + " is not written: " +
                           site.File("no/such/folder/wall.html.lck") + ": No such file or directory");
  // A link planted at the page's lock is never followed.
  ASSERT_EQ(setenv("QUELM_WALL_HTML", page.c_str(), 1), 0);
  site.Write("victim", "keep");
  // The lock file stays behind after a save, so it has to be removed to make room for the link.
  ASSERT_EQ(unlink(site.File("wall.html.lck").c_str()), 0);
  ASSERT_EQ(symlink(site.File("victim").c_str(), site.File("wall.html.lck").c_str()), 0);
  // The page of the earlier saves is removed, so its absence below proves that the refused lock
  // kept a new one from being written.
  ASSERT_EQ(unlink(page.c_str()), 0);
  logged.clear();
  AddLineToWallFile("third", 6);
  EXPECT_EQ(site.Read("victim"), "keep");
  EXPECT_FALSE(site.Exists("wall.html"));
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("wall.html.lck: Too many levels of symbolic links"), std::string::npos) << logged[0];
  // The writer holds a reference to the local list and must go before the list does. The wall path
  // and the variable point into temporary folders and would otherwise lead later tests there.
  SetWallLogWriter(nullptr);
  UseWallPath({});
  unsetenv("QUELM_WALL_HTML");
}

}  // namespace
}  // namespace quelm
