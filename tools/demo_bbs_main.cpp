// quelm-demo-bbs DIR [--remote] [--avatar|--plain]: makes a demo BBS in DIR
// for one caller and prints what a sysop sets before starting the door.
// --help (-h) and --version answer on standard output and make nothing.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "tools/demo_bbs.h"

namespace {

constexpr const char* kUsage =
    "usage: quelm-demo-bbs DIR [--remote] [--avatar|--plain]\n"
    "       quelm-demo-bbs --help | --version\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

std::optional<int> Answer(std::string_view argument) {
  if (argument == "--help" || argument == "-h") {
    std::fputs(
        "quelm-demo-bbs: makes a demo BBS in DIR for one caller and prints what to set\n"
        "before starting the door there.\n",
        stdout);
    std::fputs(kUsage, stdout);
    std::fputs(
        "  --remote   a remote caller on COM1 (else a local session)\n"
        "  --avatar   the caller's terminal takes AVATAR codes\n"
        "  --plain    the caller's terminal takes plain text\n"
        "See quelm-demo-bbs(1).\n",
        stdout);
  } else if (argument == "--version") {
    std::fputs("quelm-demo-bbs " QUELM_VERSION "\n", stdout);
  } else {
    return std::nullopt;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (const std::optional<int> answered = Answer(argv[i])) return *answered;
  }
  // A folder named like an option is a mistyped option, never a folder to make.
  if (argc < 2 || argv[1][0] == '-') return Usage();
  const std::string directory = argv[1];
  quelm::DemoBbsOptions options;
  for (int i = 2; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--remote") {
      options.remote = true;
    } else if (argument == "--avatar") {
      options.terminal = quelm::DemoTerminal::kAvatar;
    } else if (argument == "--plain") {
      options.terminal = quelm::DemoTerminal::kPlain;
    } else {
      return Usage();
    }
  }
  std::string error;
  if (!quelm::MakeDemoBbs(directory, options, &error)) {
    std::fprintf(stderr, "quelm-demo-bbs: %s\n", error.c_str());
    return 1;
  }
  std::printf("# A demo BBS for %s (%s). Start the door in its folder with:\n", options.caller_name.c_str(),
              options.remote ? "a remote caller on COM1" : "a local session");
  for (const std::string& setting : quelm::DemoBbsEnvironment(directory, options)) {
    std::printf("export %s\n", setting.c_str());
  }
  std::printf("cd \"$RA\"\n");
  return 0;
}
