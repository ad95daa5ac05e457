// quelm-demo-bbs DIR [--remote] [--avatar|--plain]: makes a demo BBS in DIR
// for one caller and prints what a sysop sets before starting the door.
#include <cstdio>
#include <string>
#include <string_view>

#include "tools/demo_bbs.h"

namespace {

int Usage() {
  std::fputs("usage: quelm-demo-bbs DIR [--remote] [--avatar|--plain]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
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
