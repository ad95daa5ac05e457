// quelm-demo-bbs DIR [options]: makes a demo BBS in DIR for one caller and
// prints what a sysop sets before starting the door, or with --door starts
// a door there itself, in its own place, as a BBS does.
// --help (-h) and --version answer on standard output and make nothing.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tools/demo_bbs.h"

namespace {

constexpr const char* kUsage =
    "usage: quelm-demo-bbs DIR [--remote] [--avatar|--plain] [--drop-file FORMAT]\n"
    "                      [--node N] [--line LINE] [--door PATH]\n"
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
        "  --remote            a remote caller on COM1 (else a local session)\n"
        "  --avatar            the caller's terminal takes AVATAR codes\n"
        "  --plain             the caller's terminal takes plain text\n"
        "  --drop-file FORMAT  exitinfo (the default: EXITINFO.BBS, DORINFO1.DEF and\n"
        "                      the configuration), or door32, doorsys, chain or\n"
        "                      dorinfo (that file alone)\n"
        "  --node N            the caller's node, 1 to 254 (default 1)\n"
        "  --line LINE         the remote caller's line as FOSSIL_COM1 gives it\n"
        "                      (default listen:127.0.0.1:2323,telnet)\n"
        "  --door PATH         then start PATH in DIR with that set, the drop\n"
        "                      file's path its one argument\n"
        "See quelm-demo-bbs(1).\n",
        stdout);
  } else if (argument == "--version") {
    std::fputs("quelm-demo-bbs " QUELM_VERSION "\n", stdout);
  } else {
    return std::nullopt;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// A word the shell takes as it is.
std::string ShellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A wrong value of an option: what it takes, then the usage.
int Refuse(const std::string& message) {
  std::fprintf(stderr, "quelm-demo-bbs: %s\n", message.c_str());
  return Usage();
}

// Starts the door in DIR in this program's place, with the settings the
// sysop would export, and the drop file's path as its one argument, as
// hosts pass it. Returns only when it could not be started.
int StartDoor(const std::string& door, const std::string& directory, const quelm::DemoBbsOptions& options) {
  for (const std::string& setting : quelm::DemoBbsEnvironment(directory, options)) {
    const size_t equals = setting.find('=');
    setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
  }
  const std::string drop_file = quelm::DemoDropFilePath(directory, options);
  // A path is the sysop's from where this program was started; a bare name
  // is looked for on PATH, as a shell would.
  std::error_code ignored;
  const std::string program =
      door.find('/') == std::string::npos ? door : std::filesystem::absolute(door, ignored).string();
  if (chdir(directory.c_str()) != 0) {
    std::fprintf(stderr, "quelm-demo-bbs: cannot enter %s: %s\n", directory.c_str(), std::strerror(errno));
    return 1;
  }
  char* const arguments[] = {const_cast<char*>(door.c_str()), const_cast<char*>(drop_file.c_str()), nullptr};
  execvp(program.c_str(), arguments);
  std::fprintf(stderr, "quelm-demo-bbs: cannot start the door %s: %s\n", door.c_str(), std::strerror(errno));
  return 1;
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
  std::optional<std::string> door;
  for (int i = 2; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const bool has_value = i + 1 < argc;
    if (argument == "--remote") {
      options.remote = true;
    } else if (argument == "--avatar") {
      options.terminal = quelm::DemoTerminal::kAvatar;
    } else if (argument == "--plain") {
      options.terminal = quelm::DemoTerminal::kPlain;
    } else if (argument == "--drop-file" && has_value) {
      const std::string_view name = argv[++i];
      const std::optional<quelm::DemoDropFile> format = quelm::DemoDropFileNamed(name);
      if (!format) {
        return Refuse("--drop-file takes " + quelm::DemoDropFileChoices() + ", not '" + std::string(name) + "'");
      }
      options.drop_file = *format;
    } else if (argument == "--node" && has_value) {
      // The other caller of USERON.BBS is on the next node, so 254 at most.
      char* end = nullptr;
      const long node = std::strtol(argv[++i], &end, 10);
      if (*argv[i] == '\0' || *end != '\0' || node < 1 || node > 254) {
        return Refuse("--node takes a node number from 1 to 254, not '" + std::string(argv[i]) + "'");
      }
      options.caller_node = static_cast<uint8_t>(node);
    } else if (argument == "--line" && has_value) {
      options.line = argv[++i];
    } else if (argument == "--door" && has_value) {
      door = argv[++i];
    } else {
      return Usage();
    }
  }
  std::string error;
  if (!quelm::MakeDemoBbs(directory, options, &error)) {
    std::fprintf(stderr, "quelm-demo-bbs: %s\n", error.c_str());
    return 1;
  }
  // The door owns the terminal from here: nothing is printed on it.
  if (door) return StartDoor(*door, directory, options);
  std::printf("# A demo BBS for %s (%s). Start the door in its folder with:\n", options.caller_name.c_str(),
              options.remote ? "a remote caller on COM1" : "a local session");
  for (const std::string& setting : quelm::DemoBbsEnvironment(directory, options)) {
    std::printf("export %s\n", setting.c_str());
  }
  if (options.drop_file == quelm::DemoDropFile::kExitInfo) {
    std::printf("cd \"$RA\"\n");
  } else {
    const std::string drop_file = quelm::DemoDropFilePath(directory, options);
    std::printf("cd %s\n", ShellQuoted(drop_file.substr(0, drop_file.rfind('/'))).c_str());
  }
  return 0;
}
