// Quelm: a message wall door. The BBS hands it the caller through the drop
// files and the environment; the command line is read only for a lone
// --help or --version.
#include <cstdio>
#include <optional>
#include <string_view>

#include "app/wall_program.h"

namespace {

constexpr const char* kHelp =
    "quelm: a message-wall door for RemoteAccess-compatible BBSes.\n"
    "\n"
    "The BBS starts it in the node's folder, where it left its drop files\n"
    "(EXITINFO.BBS and DORINFO1.DEF, or DOOR32.SYS). Any other command line is\n"
    "ignored. What the door needs comes from the environment:\n"
    "\n"
    "  RA                  the BBS's system folder, where CONFIG.RA is\n"
    "  FOSSIL_COM<n>       the caller's line on COM port n: stdio, fd:N, a device\n"
    "                      path, listen:ADDR:PORT or connect:HOST:PORT, each\n"
    "                      optionally followed by ,telnet and ,utf8\n"
    "  DOOR32              the DOOR32.SYS to run from when there is no EXITINFO.BBS\n"
    "  DOS_DRIVE_<letter>  the folder a DOS drive letter in the BBS's files stands for\n"
    "  DOOR_CONSOLE        the sysop's screen: auto (the default), none, or a terminal\n"
    "  COMSPEC             the command interpreter of *C and the sysop's shell\n"
    "  DOOR_SCREEN_DUMP    a file that always holds the local screen\n"
    "\n"
    "Every end the door chooses has exit code 0; a run-time error ends with its\n"
    "number. See quelm(1) and the README (share/doc/quelm/README.md).\n";

// A BBS passes doors arguments of its own, some of them typed by the caller,
// so only a lone --help or --version is an answer to give; every other
// command line is ignored. Nothing is opened or written for either.
std::optional<int> AnswerCommandLine(int argc, char** argv) {
  if (argc != 2) return std::nullopt;
  const std::string_view argument = argv[1];
  if (argument == "--version") {
    std::fputs("quelm " QUELM_VERSION "\n", stdout);
  } else if (argument == "--help") {
    std::fputs(kHelp, stdout);
  } else {
    return std::nullopt;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<int> answered = AnswerCommandLine(argc, argv)) return *answered;
  return quelm::RunWallDoor();
}
