// quelm-wall run as a sysop runs it: where it finds the wall, its failures,
// a wall owned by the BBS's user changed by root, and the sysop deleting
// and adding while doors add lines at the same moment.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/wall_file.h"
#include "door/core/door_state.h"
#include "platform/dos_files.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/wall_checks.h"

namespace quelm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Built in by macro, so the tests run the tool of this build. A test that needs the tool in
// another place copies it there and passes the copy to RunWall as its program.
const std::string kWallBinary = std::string(QUELM_BUILD_DIRECTORY) + "/quelm-wall";

// status is the exit code, or -1 when a signal ended the program, so a crash never equals an
// expected code. 126 and 127 can also come from RunWall's own child, before the program has
// started.
struct Answer {
  int status = -1;
  std::string out, err;
};

// A file that cannot be opened reads as an empty string, not as a failure. Binary mode keeps the
// CP437 bytes and line ends as they are.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Runs the program with the arguments and the environment given (NAME=VALUE,
// nothing else), standard input /dev/null.
Answer RunWall(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {},
               const std::string& program = kWallBinary) {
  // One folder serves all the calls in this process, and every call writes the same two files.
  // That works because RunWall waits for its child and copies both files into the Answer before it
  // returns; two calls at the same time would overwrite each other's output.
  static test::TempDir outputs;
  const std::string out_path = outputs.File("out"), err_path = outputs.File("err");
  const pid_t child = fork();
  if (child == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // execve wants pointers to non-const characters but does not change the strings. They belong
    // to program and arguments, which outlive the call.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The environment is built from nothing, so a QUELM_DATA or QUELM_WALL_HTML set in the shell
    // that runs the tests cannot reach the tool. Only PATH is added to what the caller gives.
    std::vector<std::string> base{"PATH=/usr/bin:/bin"};
    base.insert(base.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (std::string& setting : base) envp.push_back(setting.data());
    envp.push_back(nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    // Reached only when execve fails, as a successful one does not return. _exit leaves without
    // running the destructors and exit handlers copied from the test process.
    _exit(127);
  }
  Answer answer;
  int status = 0;
  // The output files are read only after this wait, so they hold all that the program wrote. There
  // is no time limit: a program that hangs holds up the test.
  waitpid(child, &status, 0);
  answer.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  answer.out = ReadFile(out_path);
  answer.err = ReadFile(err_path);
  return answer;
}

TEST(WallToolE2eTest, HelpAndVersionAnswerOnStandardOutput) {
  for (const char* option : {"--help", "-h"}) {
    const Answer help = RunWall({option});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("quelm-wall(1)"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
  }
  const Answer version = RunWall({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "quelm-wall " QUELM_VERSION "\n");
  // After the verb, "-h" is a line's text, never the help.
  test::TempDir bbs;
  const Answer added = RunWall({"--wall", bbs.path(), "add", "3", "-h"});
  EXPECT_EQ(added.status, 0) << added.err;
  // The folder was empty, so this add also made the wall file. A line is stored as its colour, a
  // colon, the text and CR LF.
  EXPECT_EQ(bbs.Read("QUELM.DAT"), "3:-h\r\n");
}

TEST(WallToolE2eTest, TheWallIsFoundByTheDoorsRuleOrGiven) {
  test::TempDir data, lone;
  data.Write("QUELM.DAT", "4:in the data folder\r\n");
  // The data folder the door would use.
  Answer listed = RunWall({"list"}, {"QUELM_DATA=" + data.path()});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, " 1   4:in the data folder\n");
  // The wall named, as its file or its folder.
  listed = RunWall({"--wall", data.File("QUELM.DAT"), "list"});
  EXPECT_EQ(listed.out, " 1   4:in the data folder\n");
  // With no data folder set, the wall of the door installed beside the tool:
  // in the folder the door runs from once its link is followed.
  test::TempDir installed;
  fs::create_directories(installed.File("bin"));
  fs::create_directories(installed.File("lib/quelm"));
  fs::copy_file(QUELM_BINARY, installed.File("lib/quelm/quelm"));
  // The link's target is relative to bin, so it leads to lib/quelm/quelm. The wall lies beside
  // that real file and none lies in bin, so a tool that did not follow the link would not find
  // this line.
  fs::create_symlink("../lib/quelm/quelm", installed.File("bin/quelm"));
  fs::copy_file(kWallBinary, installed.File("bin/quelm-wall"));
  installed.Write("lib/quelm/QUELM.DAT", "5:beside the door\r\n");
  listed = RunWall({"list"}, {}, installed.File("bin/quelm-wall"));
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, " 1   5:beside the door\n");
  // A tool with no door beside it and no data folder set needs --wall.
  fs::copy_file(kWallBinary, lone.File("quelm-wall"));
  const Answer refused = RunWall({"list"}, {}, lone.File("quelm-wall"));
  // Exit code 2 stands for a command that lacks something it needs, here as for an export with no
  // format below; a file that fails gives 1.
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("give --wall PATH"), std::string::npos) << refused.err;
}

TEST(WallToolE2eTest, AFailureNamesTheFileAndWhyAndExitsOne) {
  test::TempDir bbs;
  // A plain open of a FIFO for reading blocks until a writer comes, and none does here. The tool
  // has to see what the file is first, or RunWall would wait without end.
  ASSERT_EQ(mkfifo(bbs.File("QUELM.DAT").c_str(), 0644), 0);
  const Answer fifo = RunWall({"--wall", bbs.path(), "list"});
  EXPECT_EQ(fifo.status, 1);
  EXPECT_NE(fifo.err.find(bbs.File("QUELM.DAT") + ": a FIFO"), std::string::npos) << fifo.err;
  // A lock that is a link is refused, naming it.
  ASSERT_EQ(unlink(bbs.File("QUELM.DAT").c_str()), 0);
  bbs.Write("QUELM.DAT", "1:x\r\n");
  // The link's target exists and can be read, so following it would work. The refusal can then
  // only come from the lock being a link, not from a missing file.
  ASSERT_EQ(symlink("/etc/passwd", bbs.File("QUELM.LCK").c_str()), 0);
  const Answer link = RunWall({"--wall", bbs.path(), "clear"});
  EXPECT_EQ(link.status, 1);
  EXPECT_NE(link.err.find(bbs.File("QUELM.LCK") + ": a symbolic link"), std::string::npos) << link.err;
  // The clear must stop before it touches the wall, so the one line is still there.
  EXPECT_EQ(bbs.Read("QUELM.DAT"), "1:x\r\n");
}

TEST(WallToolE2eTest, TheExportGoesToStandardOutputOrReplacesItsFile) {
  test::TempDir bbs, site;
  bbs.Write("QUELM.DAT", "12:<hello> & welcome\r\n3:caf\x82\r\n");
  const Answer json = RunWall({"--wall", bbs.path(), "export", "--json"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(
      json.out,
      "[\n  {\"colour\": 12, \"text\": \"\\u003chello\\u003e \\u0026 welcome\", \"raw\": \"12:\\u003chello\\u003e "
      "\\u0026 welcome\"},\n  {\"colour\": 3, \"text\": \"caf\xc3\xa9\", \"raw\": \"3:caf\xc3\xa9\"}\n]\n");
  // A link planted at the page's new file is removed, never written through.
  site.Write("victim", "keep");
  // The export writes wall.html.new first and then puts it in the place of wall.html. Had it
  // written through this link, victim would no longer read "keep".
  ASSERT_EQ(symlink(site.File("victim").c_str(), site.File("wall.html.new").c_str()), 0);
  site.Write("wall.html", "old page");
  const Answer html =
      RunWall({"--wall", bbs.path(), "export", "--html", "--out", site.File("wall.html"), "--title", "My BBS"});
  EXPECT_EQ(html.status, 0) << html.err;
  EXPECT_EQ(html.out, "");
  const std::string page = site.Read("wall.html");
  EXPECT_NE(page.find("<title>My BBS</title>"), std::string::npos);
  EXPECT_NE(page.find("&lt;hello&gt; &amp; welcome"), std::string::npos) << page;
  EXPECT_EQ(site.Read("victim"), "keep");
  EXPECT_FALSE(site.Exists("wall.html.new"));
  // A page that cannot be written is named with the reason.
  const Answer refused = RunWall({"--wall", bbs.path(), "export", "--ansi", "--out", site.File("missing/wall.ans")});
  EXPECT_EQ(refused.status, 1);
  // The name in the message ends in .new, which shows that the export failed while making the new
  // file, before anything could be replaced.
  EXPECT_NE(refused.err.find(site.File("missing/wall.ans.new") + ": No such file or directory"), std::string::npos)
      << refused.err;
  EXPECT_EQ(RunWall({"--wall", bbs.path(), "export"}).status, 2);
}

// The sysop adds a line at the door's own keyboard, as a caller does.
void AddLineAtTheDoor(const test::TempDir& bbs, const std::string& page, const std::string& line) {
  test::DoorProcess::Options options;
  options.working_directory = bbs.path();
  options.program = bbs.File("doors/quelm");
  options.environment = test::LocalSessionEnvironment(bbs);
  options.environment.push_back("QUELM_WALL_HTML=" + page);
  test::DoorProcess door(options);
  // The menu is known by its EXIT entry on row 22. Dump may return nothing, which counts as not
  // there yet, and WaitUntil asks again. Keys are typed only once the screen that takes them is
  // seen.
  const auto menu = [&door] {
    const auto dump = door.Dump();
    return dump && dump->RowText(22).find("         EXIT         ") != std::string::npos;
  };
  ASSERT_TRUE(door.WaitUntil(menu, 20s));
  door.TypeOnConsole("\x1b[D\r");  // Left, Enter: NEW LINE
  ASSERT_TRUE(door.WaitUntil(
      [&] {
        auto dump = door.Dump();
        return dump && dump->RowText(11).find("Enter Line") != std::string::npos;
      },
      10s));
  // The text and Enter, then 11 and Enter for the colour, which is the 11 that the wall file shows
  // before the line.
  door.TypeOnConsole(line + "\r11\r");
  const auto line_shown = [&] {
    const auto dump = door.Dump();
    // Rows 9 to 20 are twelve rows, one for each line a full wall holds. The text must stand on
    // one row, so a test's line has to be short enough not to be cut.
    for (int row = 9; dump && row <= 20; ++row) {
      if (dump->RowText(row).find(line) != std::string::npos) return true;
    }
    return false;
  };
  // The menu alone is not enough, since the line must also have reached the wall on screen. After
  // that a single Enter ends the door with exit code 0.
  ASSERT_TRUE(door.WaitUntil([&] { return menu() && line_shown(); }, 20s));
  door.TypeOnConsole("\r");
  EXPECT_EQ(door.WaitForExit(20s), 0);
}

TEST(WallPageE2eTest, ALineADoorAddsIsOnThePageAndAPageThatCannotBeWrittenIsLogged) {
  test::TempDir bbs, site;
  test::InstallDoor(bbs);
  AddLineAtTheDoor(bbs, site.File("wall.html"), "<i>hi</i> from node 1");
  EXPECT_EQ(bbs.Read("doors/QUELM.DAT"), "11:<i>hi</i> from node 1\r\n");
  const std::string page = site.Read("wall.html");
  // The line's colour 11 becomes class f11, and the caller's <i> must reach the page as text, not
  // as markup.
  EXPECT_NE(page.find("<span class=\"f11 b0\">&lt;i&gt;hi&lt;/i&gt; from node 1</span>"), std::string::npos) << page;
  // The folder missing does not exist, so the page's lock cannot be made. The line must still get
  // into the wall file, with the failure only logged.
  AddLineAtTheDoor(bbs, site.File("missing/wall.html"), "second");
  EXPECT_EQ(bbs.Read("doors/QUELM.DAT"), "11:<i>hi</i> from node 1\r\n11:second\r\n");
  const std::string log = bbs.Read("RA.LOG");
  const std::string logged = "The wall page " + site.File("missing/wall.html") +
                             " is not written: " + site.File("missing/wall.html.lck") + ": No such file or directory";
  EXPECT_NE(log.find(logged), std::string::npos) << log;
  // The first and the last place of the message are the same, so it was logged exactly once.
  EXPECT_EQ(log.find(logged), log.rfind(logged)) << "one line";
  EXPECT_EQ(site.Read("wall.html"), page) << "the old page stays";
}

// execve does not search PATH, so RunWall needs the full path. An empty result means the program
// was not found, and the browser test then skips.
std::string ProgramInPath(const std::string& name) {
  for (const char* folder : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    const std::string path = std::string(folder) + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

// The text of each <div class="line"> in a page as the browser holds it.
std::vector<std::string> LineTexts(const std::string& dom) {
  std::vector<std::string> lines;
  const std::string start = "<div class=\"line\">";
  // This is a plain text scan and not an HTML parser: a line ends at the first </div> after its
  // start, so a line's markup may hold spans but no div of its own.
  for (size_t at = dom.find(start); at != std::string::npos; at = dom.find(start, at + 1)) {
    const size_t end = dom.find("</div>", at);
    std::string text;
    bool in_tag = false;
    for (size_t i = at + start.size(); i < end; ++i) {
      // The flag is set before the character is added and cleared after, so neither < nor > gets
      // into the text: <span>hi</span> gives hi.
      if (dom[i] == '<') in_tag = true;
      if (!in_tag) text += dom[i];
      if (dom[i] == '>') in_tag = false;
    }
    // &amp; must come last. The line text &lt; stands in the page as &amp;lt; and decodes to &lt;
    // again; with &amp; first, the result would be decoded a second time into <.
    for (const auto& [entity, character] : std::vector<std::pair<std::string, std::string>>{
             {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}, {"&amp;", "&"}}) {
      // The search goes on behind the character just put in, so a new & is not taken as the start
      // of another entity: &amp;amp; gives &amp; and no more.
      for (size_t found = text.find(entity); found != std::string::npos; found = text.find(entity, found + 1)) {
        text.replace(found, entity.size(), character);
      }
    }
    lines.push_back(text.substr(text.find_first_not_of(' ')));
  }
  return lines;
}

// The page in a real browser: each line's place in the screenshot holds
// that line's colour, and the text the browser reads is the wall's lines.
TEST(WallPageBrowserTest, ChromiumShowsEachLineInItsColourAndTextAsTheWallHoldsIt) {
  const std::string chromium = ProgramInPath("chromium");
  if (chromium.empty()) {
    GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it): the wall page is not checked "
                    "in a browser";
  }
  const std::string python = ProgramInPath("python3");
  // RunWall serves for any program. Python exits with a code other than 0 when the import fails,
  // and that skips the test instead of failing it.
  if (python.empty() || RunWall({"-c", "import PIL"}, {}, python).status != 0) {
    GTEST_SKIP() << "python3-pil is not installed (scripts/install-deps.sh installs it): the screenshot cannot be read";
  }
  test::TempDir bbs, browser;
  // Full blocks, so that each line shows its colour solid somewhere.
  const std::string blocks = "\xdb\xdb\xdb\xdb";
  // Each line tries something different: markup and quotes, a script element, CP437 letters and
  // shades, and control bytes. The last must show without its ESC and BEL but with the characters
  // between them.
  bbs.Write("QUELM.DAT", "12:" + blocks + " <b>red</b> & \"more\"\r\n" + "10:" + blocks +
                             " <script>alert(1)</script>\r\n" + "9:" + blocks + " caf\x82 \xb0\xb1\xb2\r\n" +
                             "14:" + blocks + " esc\x1b]0;x\x07 end\r\n");
  const std::vector<std::string> expected_text = {
      "\u2588\u2588\u2588\u2588 <b>red</b> & \"more\"", "\u2588\u2588\u2588\u2588 <script>alert(1)</script>",
      "\u2588\u2588\u2588\u2588 caf\u00e9 \u2591\u2592\u2593", "\u2588\u2588\u2588\u2588 esc]0;x end"};
  // In the order of the wall's lines: the usual VGA shades for colours 12, 10, 9 and 14. The
  // Python script matches them to the rows by this order.
  const std::vector<std::string> expected_colour = {"255,85,85", "85,255,85", "85,85,255", "255,255,85"};
  const std::string page = browser.File("wall.html");
  ASSERT_EQ(RunWall({"--wall", bbs.path(), "export", "--html", "--out", page}).status, 0);
  // RunWall passes no HOME by itself. With this one and the profile folder below, what the browser
  // keeps goes into the temporary folder and not into the user's own profile.
  const std::vector<std::string> environment = {"HOME=" + browser.path()};
  // A scale factor of 1 makes one CSS pixel one image pixel, which the row arithmetic in the
  // Python script needs. Chromium does not start as root without --no-sandbox.
  const std::vector<std::string> common = {"--headless",
                                           "--no-sandbox",
                                           "--disable-gpu",
                                           "--force-device-scale-factor=1",
                                           "--user-data-dir=" + browser.File("profile"),
                                           "--window-size=800,400"};
  std::vector<std::string> dump = common;
  dump.insert(dump.end(), {"--dump-dom", "file://" + page});
  const Answer dom = RunWall(dump, environment, chromium);
  ASSERT_EQ(dom.status, 0) << dom.err;
  std::vector<std::string> texts = LineTexts(dom.out);
  // LineTexts has dropped the spaces before the text; those after it go here, so only the text
  // itself is compared.
  for (std::string& text : texts) text.erase(text.find_last_not_of(' ') + 1);
  EXPECT_EQ(texts, expected_text) << dom.out;
  // The browser writes a < in text as &lt; in its dump, so <script can appear here only if the
  // wall's line had become a real element.
  EXPECT_EQ(dom.out.find("<script"), std::string::npos);

  std::vector<std::string> shot = common;
  shot.insert(shot.end(), {"--screenshot=" + browser.File("wall.png"), "file://" + page});
  const Answer shown = RunWall(shot, environment, chromium);
  ASSERT_EQ(shown.status, 0) << shown.err;
  // The page's layout: a 16-pixel margin, then a 20-pixel row per line.
  const std::string script =
      "import sys\n"
      "from PIL import Image\n"
      "image = Image.open(sys.argv[1]).convert('RGB')\n"
      "for line, colour in enumerate(sys.argv[2:]):\n"
      "    want = tuple(int(part) for part in colour.split(','))\n"
      "    top = 16 + 20 * line\n"
      "    found = sum(1 for y in range(top + 2, top + 18) for x in range(image.width)\n"
      "                if max(abs(a - b) for a, b in zip(image.getpixel((x, y)), want)) <= 8)\n"
      "    print(line + 1, found)\n";
  std::vector<std::string> check = {"-c", script, browser.File("wall.png")};
  check.insert(check.end(), expected_colour.begin(), expected_colour.end());
  const Answer pixels = RunWall(check, {}, python);
  ASSERT_EQ(pixels.status, 0) << pixels.err;
  std::istringstream counts(pixels.out);
  int line = 0, found = 0, checked = 0;
  while (counts >> line >> found) {
    EXPECT_GT(found, 100) << "line " << line << " is not in its colour: " << pixels.out;
    ++checked;
  }
  // Without this count, a script that printed nothing would pass, since the loop above would check
  // no line at all.
  EXPECT_EQ(checked, 4) << pixels.out;
}

// Root changes the wall of a BBS that runs as another user; the door, as
// that user, then adds a line to the wall the tool wrote.
TEST(WallToolE2eTest, AWallRootChangesKeepsItsOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to change a wall another user owns";
  // The two numbers differ, so an owner and group that were swapped would show. No account with
  // these ids has to exist, as chown and setuid take any number.
  constexpr uid_t kBbsUser = 4321;
  constexpr gid_t kBbsGroup = 4322;
  test::TempDir bbs;
  ASSERT_EQ(chmod(bbs.path().c_str(), 0755), 0);
  // The folder must belong to the BBS's user as well, since the door that runs as that user at the
  // end may have to make files in it.
  ASSERT_EQ(chown(bbs.path().c_str(), kBbsUser, kBbsGroup), 0);
  bbs.Write("QUELM.DAT", "1:one\r\n2:two\r\n");
  ASSERT_EQ(chown(bbs.File("QUELM.DAT").c_str(), kBbsUser, kBbsGroup), 0);
  ASSERT_EQ(chmod(bbs.File("QUELM.DAT").c_str(), 0640), 0);
  // The BBS's page too: the door as the BBS's user must go on writing it.
  const std::string page = bbs.File("wall.html");
  bbs.Write("wall.html", "old page");
  ASSERT_EQ(chown(page.c_str(), kBbsUser, kBbsGroup), 0);
  ASSERT_EQ(chmod(page.c_str(), 0640), 0);
  // The verbs work on one wall in turn: delete leaves "2:two", the add puts "by root" after it,
  // clear empties the wall and the last add leaves "6:again". This is why the wall at the end
  // holds only that line and the door's.
  for (const std::vector<std::string>& verb : std::vector<std::vector<std::string>>{
           {"delete", "1"}, {"add", "5", "by root"}, {"check", "--fix"}, {"clear"}, {"add", "6", "again"}}) {
    SCOPED_TRACE(verb[0]);
    std::vector<std::string> arguments{"--wall", bbs.path()};
    arguments.insert(arguments.end(), verb.begin(), verb.end());
    const Answer answer = RunWall(arguments, {"QUELM_WALL_HTML=" + page});
    EXPECT_EQ(answer.status, 0) << answer.err;
    EXPECT_EQ(answer.err, "");
    // The two lock files did not exist before; root makes them on the way. They too must come out
    // with the BBS's owner, group and mode 0640, or the door could not open them as that user.
    for (const char* name : {"QUELM.DAT", "QUELM.LCK", "wall.html", "wall.html.lck"}) {
      struct stat status {};
      ASSERT_EQ(stat(bbs.File(name).c_str(), &status), 0) << name;
      EXPECT_EQ(status.st_uid, kBbsUser) << name;
      EXPECT_EQ(status.st_gid, kBbsGroup) << name;
      EXPECT_EQ(status.st_mode & 07777, 0640u) << name;
    }
  }
  const pid_t door = fork();
  if (door == 0) {
    // The group has to change first: after setuid the process is no longer root and may not change
    // its group.
    if (setgid(kBbsGroup) != 0 || setuid(kBbsUser) != 0) _exit(3);
    try {
      // The child is a copy of the test process and brings along the door state and wall lines
      // that earlier tests left in memory.
      ResetDoorState();
      ResetWallLines();
      UseWallPath(platform::DosPath(bbs.File("QUELM.DAT")));
      std::string logged;
      SetWallLogWriter([&logged](std::string_view line) { logged += line; });
      setenv("QUELM_WALL_HTML", page.c_str(), 1);
      AddLineToWallFile("by the door", 9);
      // A log line here means the door met trouble it did not throw, such as a page it could not
      // write. The codes tell the failures apart: 3 for the change of user, 4 for a log line, 1
      // for an exception.
      if (!logged.empty()) _exit(4);
    } catch (...) {
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(door, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(bbs.Read("QUELM.DAT"), "6:again\r\n9:by the door\r\n");
  EXPECT_NE(bbs.Read("wall.html").find("by the door"), std::string::npos);
}

// Doors add lines while the sysop adds a line and deletes it again, over and
// over: every door line stays, in each door's order, and only the sysop's
// lines go. The wall never holds more than twelve, so nothing scrolls out.
TEST(WallToolE2eTest, DeletingAndAddingWhileDoorsAddLosesNoLine) {
  // The doors add 3 * 3 = 9 lines and the sysop has at most one on the wall, so it holds ten at
  // most. Larger numbers must keep this sum within twelve.
  constexpr int kDoors = 3, kLinesEach = 3, kRounds = 8;
  test::TempDir bbs;
  std::vector<pid_t> doors;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  for (int door = 0; door < kDoors; ++door) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      char go;
      // Every door waits here until the test has forked them all, so that they start adding
      // together.
      if (read(ready[0], &go, 1) != 1) _exit(2);
      try {
        ResetDoorState();
        UseWallPath(platform::DosPath(bbs.File("QUELM.DAT")));
        for (int line = 0; line < kLinesEach; ++line) {
          // The lines held in memory are dropped before each add, so whatever the other doors and
          // the sysop wrote has to come from the file.
          ResetWallLines();
          AddLineToWallFile("door" + std::to_string(door + 1) + " line" + std::to_string(line),
                            static_cast<int16_t>(door + 1));
          // The pause spreads a door's adds over the sysop's rounds, so that they meet more of the
          // tool's runs.
          usleep(20'000);
        }
      } catch (...) {
        _exit(1);
      }
      _exit(0);
    }
    doors.push_back(child);
  }
  // One byte for each door: the string must hold at least kDoors letters, or a door would be left
  // waiting in its read.
  ASSERT_EQ(write(ready[1], "ggg", kDoors), kDoors);
  for (int round = 0; round < kRounds; ++round) {
    const std::string mine = "sysop " + std::to_string(round);
    const Answer added = RunWall({"--wall", bbs.path(), "add", "14", mine});
    ASSERT_EQ(added.status, 0) << added.err;
    const Answer listed = RunWall({"--wall", bbs.path(), "list", "--plain"});
    // The colon before and the line end after make this match a whole text, and the round's number
    // makes it the only one.
    const size_t at = listed.out.find(":" + mine + "\n");
    ASSERT_NE(at, std::string::npos) << listed.out;
    // The line break before the match ends the previous line; if there is none, the match is on
    // the first line, which starts at 0. The line's number fills the first two columns, and stoi
    // skips the space in " 1".
    const size_t line_start = at < 1 ? 0 : listed.out.rfind('\n', at);
    const std::string number =
        std::to_string(std::stoi(listed.out.substr(line_start == std::string::npos ? 0 : line_start + 1, 2)));
    // Doors may have added lines since the list was made. They add at the end and nothing scrolls,
    // so the number still belongs to the sysop's line; --expect gives the tool the text that goes
    // with it.
    const Answer deleted = RunWall({"--wall", bbs.path(), "delete", number, "--expect", mine});
    ASSERT_EQ(deleted.status, 0) << deleted.err;
    EXPECT_NE(deleted.out.find(mine), std::string::npos) << deleted.out;
  }
  // All doors must have ended before the wall is read below, or lines still to come would be
  // missing from the count.
  for (const pid_t door : doors) {
    int status = 0;
    waitpid(door, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  close(ready[0]);
  close(ready[1]);
  ResetWallLines();
  ParseWall(bbs.Read("QUELM.DAT"));
  ASSERT_EQ(WallLines().count, kDoors * kLinesEach) << bbs.Read("QUELM.DAT");
  // The next line number due from each door. The doors' lines may mix in any way, such as door2
  // line0, door1 line0, door2 line1, but each door's own lines must come as 0, 1, 2. A lost,
  // doubled or swapped line breaks the match.
  int next[kDoors] = {};
  for (int slot = 0; slot < WallLines().count; ++slot) {
    const int door = WallLines().colour[slot] - 1;
    ASSERT_TRUE(door >= 0 && door < kDoors) << WallLines().text[slot];
    EXPECT_EQ(WallLines().text[slot], "door" + std::to_string(door + 1) + " line" + std::to_string(next[door]));
    ++next[door];
  }
  // With the wall full, the tool's adds scroll it as a caller's do.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(RunWall({"--wall", bbs.path(), "add", "2", "more"}).status, 0);
  ResetWallLines();
  ParseWall(bbs.Read("QUELM.DAT"));
  EXPECT_EQ(WallLines().count, 12);
  EXPECT_EQ(WallLines().text[11], "more");
}

}  // namespace
}  // namespace quelm
