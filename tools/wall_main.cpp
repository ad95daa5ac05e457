// quelm-wall [--wall PATH] VERB ...: the sysop's tool for the wall while
// nodes run: list, check [--fix], delete, clear and add, through the door's
// own lock and save, and export for a web page. Exit code 0 when done, 1 for odd lines found or a
// failure, 2 for a wrong command line. --help (-h) and --version answer on
// standard output.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/dos_files.h"
#include "tools/wall.h"

namespace {

std::optional<int> Answer(std::string_view argument) {
  if (argument == "--help" || argument == "-h") {
    std::fputs("quelm-wall: lists, checks and changes the wall while nodes run.\n", stdout);
    std::fputs(std::string(quelm::wall_tool::Usage()).c_str(), stdout);
    std::fputs(
        "  --wall PATH  the wall: QUELM.DAT or its folder (else the door's data folder)\n"
        "  list         the lines numbered, in their colours on a terminal; ! marks a line\n"
        "               the door shows oddly (--plain: no colours)\n"
        "  check        the odd lines only; --fix rewrites them as the door would keep them\n"
        "  delete N...  removes the lines numbered as listed; --expect TEXT removes a line\n"
        "               only while it still holds TEXT\n"
        "  clear        removes every line\n"
        "  add C TEXT   adds TEXT (UTF-8, up to 72 characters) in colour C (1 to 14)\n"
        "  export       the wall as a caller sees it: --html a page (--title TEXT),\n"
        "               --json, or --ansi; on standard output or into --out FILE\n"
        "Exit code 0 when done, 1 for odd lines found or a failure, 2 for a wrong command\n"
        "line. See quelm-wall(1).\n",
        stdout);
  } else if (argument == "--version") {
    std::fputs("quelm-wall " QUELM_VERSION "\n", stdout);
  } else {
    return std::nullopt;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

std::string FolderOf(std::string path) {
  while (!path.empty() && path.back() != '\\') path.pop_back();
  return path;
}

// The folder a quelm installed beside this program runs from, in DOS form:
// the door's own folder once links are followed (bin/quelm leads to
// lib/quelm/quelm), which is where it keeps its wall with no data folder set.
std::string InstalledFolder() {
  const std::string folder = FolderOf(quelm::platform::ProgramPath());
  if (folder.empty() || !quelm::platform::FileExists(folder + "quelm")) return {};
  const std::optional<std::string> door = quelm::platform::HostPath(folder + "quelm");
  std::error_code error;
  const std::filesystem::path real = door ? std::filesystem::canonical(*door, error) : std::filesystem::path();
  if (!door || error) return {};
  return FolderOf(quelm::platform::DosPath(real.string()));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments;
  // Only before the verb: after it, "-h" may be a line's TEXT.
  bool verb_seen = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (!verb_seen) {
      if (const std::optional<int> answered = Answer(argument)) return *answered;
      if (argument == "--wall" && i + 1 < argc) {
        arguments.emplace_back(argv[i++]);
      } else if (!argument.starts_with("-")) {
        verb_seen = true;
      }
    }
    arguments.emplace_back(argv[i]);
  }
  quelm::wall_tool::Surroundings surroundings;
  surroundings.installed_folder = InstalledFolder();
  surroundings.terminal = isatty(STDOUT_FILENO) == 1;
  std::string out;
  std::string err;
  const int status = quelm::wall_tool::Run(arguments, surroundings, out, err);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fwrite(err.data(), 1, err.size(), stderr);
  if (std::fflush(stdout) != 0) return 1;
  return status;
}
