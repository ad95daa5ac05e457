// quelm-wall: the sysop's view of the wall and the changes a sysop makes to
// it while nodes run, through the door's own wall code (the same parse, lock
// and save), so that a caller's add and the sysop's change never lose each
// other's lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelm::wall_tool {

// One line of the wall file as the door takes it, and what the door would
// show oddly about it.
struct WallFileLine {
  std::string raw;                    // the file's line, whole
  bool prefixed = false;              // a colour prefix ("12:")
  int colour = 0;                     // the prefix's colour (0 without one)
  std::string text;                   // what the door keeps after the prefix
  std::vector<std::string> oddities;  // empty when the door shows it as meant
};

std::vector<WallFileLine> DescribeWall(std::string_view bytes);

// Code page 437 bytes as UTF-8 for a terminal or a page, every control
// byte (0 to 31, 127) as the four characters \xNN.
std::string ShownText(std::string_view cp437);

// UTF-8 as code page 437, or why not ("character 5 (U+20AC) has no code
// page 437 form"); control characters are refused as well.
struct Cp437Text {
  std::string bytes;
  std::string refusal;  // empty when converted
};
Cp437Text Cp437FromUtf8(std::string_view utf8);

// Where the program looks for the wall when --wall is not given: the
// folder of a quelm installed beside it, in DOS form with its trailing
// backslash (empty when there is none).
struct Surroundings {
  std::string installed_folder;
  bool terminal = false;  // standard output is a terminal: list in colour
};

// The command lines the program takes.
std::string_view Usage();

// Runs the command line (without the program name) and returns the exit
// code: 0 done, 1 odd lines found or a failure, 2 a usage error.
int Run(const std::vector<std::string>& arguments, const Surroundings& surroundings, std::string& out,
        std::string& err);

}  // namespace quelm::wall_tool
