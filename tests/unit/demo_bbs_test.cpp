// The demo BBS builder: the folder it makes is one the door accepts, and its
// prompt file reads back as the prompt file format says.
#include "tools/demo_bbs.h"

#include <gtest/gtest.h>

#include <string>

#include "door/core/record.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

// Builds demo BBS folders, prompt files and caller records, then reads them back to see that they
// hold what the options asked for. Prompt files are decoded here by Word and ReadPrompt instead of
// by the builder's code, so an error in the builder's index is not hidden by the same error in
// reading. Word takes the low byte first and goes through uint8_t, since a char of 0x80 or more
// could otherwise extend its sign over the high byte. The folder tests use a fresh temporary
// folder, so files from one set of options cannot satisfy another.
uint16_t Word(const std::string& bytes, size_t position) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[position]) | static_cast<uint8_t>(bytes[position + 1]) << 8);
}

// A prompt's colour byte and raw text, read as the door reads the file.
std::pair<uint8_t, std::string> ReadPrompt(const std::string& file, uint16_t n) {
  // An index word counts 256 for each 255 bytes of the file: word 300 means byte 299, and word 600
  // means byte 600 - 2 = 598.
  const auto position = [&](uint16_t word) { return size_t{word} - word / 256; };
  const uint16_t count = Word(file, 0);
  // Word 0 holds the count, so prompt n, counted from 1, has its index word at byte 2n.
  const size_t start = position(Word(file, 2 * size_t{n}));
  // The last prompt has no following index word and runs to the end of the file.
  const size_t end = n == count ? file.size() : position(Word(file, 2 * size_t{n} + 2));
  // The colour byte comes first and is not part of the text, so an empty prompt still takes one
  // byte.
  return {static_cast<uint8_t>(file[start]), file.substr(start + 1, end - start - 1)};
}

TEST(DemoBbsTest, PromptFileReadsBackPromptByPrompt) {
  const std::vector<DemoPrompt> prompts = DemoPrompts();
  const std::string file = PromptFileBytes(prompts);
  EXPECT_EQ(Word(file, 0), 73);
  EXPECT_GT(file.size(), 256u) << "positions past 256 exercise the index arithmetic";
  for (const DemoPrompt& prompt : prompts) {
    const auto [colour, text] = ReadPrompt(file, prompt.number);
    EXPECT_EQ(colour, prompt.colour) << prompt.number;
    // A prompt with hot keys is marked by a closing 0xFF byte, which is part of the raw text read
    // back.
    EXPECT_EQ(text, prompt.text + (prompt.hot_keys ? "\xFF" : "")) << prompt.number;
  }
  // A number left out still has its index word and a colour byte of 0, so the count stays at 73
  // and later prompts keep their numbers.
  EXPECT_EQ(ReadPrompt(file, 3), std::make_pair(uint8_t{0}, std::string())) << "a prompt not given is empty";
}

TEST(DemoBbsTest, MakesEveryFileButThoseLeftOut) {
  test::TempDir dir;
  DemoBbsOptions options;
  options.lower_case_names = true;
  options.leave_out = {DemoFile::kModem, DemoFile::kUserOn};
  ASSERT_TRUE(MakeDemoBbs(dir.path(), options));
  // Goes through the enum up to kCount, so a file added to DemoFile is covered without a change
  // here.
  for (int i = 0; i < static_cast<int>(DemoFile::kCount); ++i) {
    const auto file = static_cast<DemoFile>(i);
    const bool left_out = file == DemoFile::kModem || file == DemoFile::kUserOn;
    EXPECT_EQ(dir.Exists(DemoFileName(file, true)), !left_out) << DemoFileName(file, true);
  }
  EXPECT_EQ(dir.Read("exitinfo.bbs").size(), ExitInfoRecord::kSize);
  EXPECT_EQ(dir.Read("config.ra").size(), ConfigRaImage::kSize);
  // The 30 characters are three whole lines of 16, 6 and 7 bytes with their line ends, and the
  // first letter of the fourth.
  EXPECT_EQ(dir.Read("dorinfo1.def").substr(0, 30), "Quelm Demo BBS\r\nDemo\r\nSysop\r\nC");
}

TEST(DemoBbsTest, TheCallerAsTheOptionsSay) {
  struct Case {
    DemoBbsOptions options;
    uint16_t baud;
    uint8_t flags1;
    uint8_t flags2;
    uint8_t port;
  };
  DemoBbsOptions local;
  DemoBbsOptions remote_avatar;
  remote_avatar.remote = true;
  remote_avatar.baud_rate = 9600;
  remote_avatar.terminal = DemoTerminal::kAvatar;
  DemoBbsOptions plain;
  plain.terminal = DemoTerminal::kPlain;
  // A local caller has speed 0 and port 0. Avatar adds flags2 of 2 to the ANSI caller's flags1 of
  // 8, and a plain terminal clears flags1.
  const Case cases[] = {{local, 0, 8, 0, 0}, {remote_avatar, 9600, 8, 2, 1}, {plain, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    const ExitInfoRecord record = DemoExitInfo(c.options);
    EXPECT_EQ(record.BaudRate(), c.baud);
    EXPECT_EQ(record.UserFlags1(), c.flags1);
    EXPECT_EQ(record.UserFlags2(), c.flags2);
    EXPECT_EQ(DorInfoComPort(DemoDorInfo(c.options)), c.port);
  }
}

// Another format is its one file, named as a BBS on Linux names it too.
TEST(DemoBbsTest, AnotherFormatIsItsFileAloneInLowerCase) {
  struct Case {
    DemoDropFile format;
    std::string name;
  };
  for (const Case& c : {Case{DemoDropFile::kDoor32, "door32.sys"}, Case{DemoDropFile::kDoorSys, "door.sys"},
                        Case{DemoDropFile::kChain, "chain.txt"}, Case{DemoDropFile::kDorInfo, "dorinfo3.def"}}) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    DemoBbsOptions options;
    options.lower_case_names = true;
    // Node 3 shows only in the DORINFO name, dorinfo3.def; the other formats have a fixed name.
    options.caller_node = 3;
    options.drop_file = c.format;
    ASSERT_TRUE(MakeDemoBbs(dir.path(), options));
    EXPECT_EQ(DemoDropFilePath(dir.path() + "/", options), dir.File(c.name));
    EXPECT_TRUE(dir.Exists(c.name));
    EXPECT_FALSE(dir.Exists("config.ra"));
    // The name has to lead back to the format, so the two lookups cannot drift apart.
    EXPECT_EQ(DemoDropFileNamed(DemoDropFileName(c.format)), c.format);
  }
}

TEST(DemoBbsTest, AFolderTooDeepForTheConfigurationIsRefused) {
  std::string error;
  // The path is 65 characters long. The message is checked as well, so a folder refused for
  // another reason does not pass.
  EXPECT_FALSE(MakeDemoBbs("/tmp/" + std::string(60, 'd'), {}, &error));
  EXPECT_NE(error.find("too long"), std::string::npos);
}

}  // namespace
}  // namespace quelm
