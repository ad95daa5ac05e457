// A small BBS made on the spot, field by field: the configuration, security
// levels, one language with its prompt file, and the drop files for one
// caller, in one folder that is the BBS's system directory. For trying the
// door without a BBS, and for tests, which vary the options. Or, as hosts
// that run native doors do, only the one drop file of another format.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "door/core/bbs_files.h"
#include "door/core/exit_info.h"
#include "door/core/ra_config.h"
#include "door/session/drop_files.h"

namespace quelm {

enum class DemoFile { kConfig, kModem, kLimits, kLanguage, kPromptFile, kExitInfo, kDorInfo, kUserOn, kCount };

enum class DemoTerminal { kPlain, kAnsi, kAvatar };

// The drop files the BBS leaves: EXITINFO.BBS with DORINFO1.DEF, USERON.BBS
// and the configuration, or one file of another format alone.
enum class DemoDropFile { kExitInfo, kDoor32, kDoorSys, kChain, kDorInfo, kCount };

struct DemoBbsOptions {
  // A remote caller at baud_rate on COM1; otherwise a local session (baud
  // rate 0, COM0).
  bool remote = false;
  uint16_t baud_rate = 38400;
  DemoTerminal terminal = DemoTerminal::kAnsi;
  uint16_t time_left = 60;
  uint8_t status_page = 1;
  std::string caller_name = "Demo Caller";
  std::string caller_handle = "Demo";
  std::string caller_location = "Springfield";
  uint16_t security_level = 20;
  int16_t minutes_used_today = 0;
  uint8_t language_number = 1;
  uint8_t caller_node = 1;          // the other caller is on the next node
  uint16_t config_version = 0x202;  // below 0x200 the door refuses the BBS
  bool multi_line = false;
  // File names in lower case, as a BBS on Linux writes them.
  bool lower_case_names = false;
  // Directories in the configuration as host paths ("/srv/bbs/") rather
  // than in DOS form ("\srv\bbs\").
  bool host_paths = false;
  std::vector<DemoFile> leave_out;
  DemoDropFile drop_file = DemoDropFile::kExitInfo;
  // The remote caller's line, as FOSSIL_COM1 gives it.
  std::string line = "listen:127.0.0.1:2323,telnet";
};

// One prompt of a prompt file; the hot_keys marker puts the colour behind
// the answer keys.
struct DemoPrompt {
  uint16_t number = 0;
  uint8_t colour = 0;
  std::string text;
  bool hot_keys = false;
};

// The name the builder gives a file.
std::string DemoFileName(DemoFile file, bool lower_case);
// A format's name on the command line ("doorsys"), and back; the names in
// their order, for the message that refuses another.
std::string_view DemoDropFileName(DemoDropFile format);
std::optional<DemoDropFile> DemoDropFileNamed(std::string_view name);
std::string DemoDropFileChoices();
// The full path of the drop file the door is given (EXITINFO.BBS for
// kExitInfo; DORINFO<node>.DEF for kDorInfo).
std::string DemoDropFilePath(const std::string& directory, const DemoBbsOptions& options);
// Makes the BBS in directory (a host path; created when missing). False,
// with the reason in *error, when a path does not fit its field or a file
// cannot be written.
bool MakeDemoBbs(const std::string& directory, const DemoBbsOptions& options, std::string* error = nullptr);
// What a sysop sets before starting the door on this BBS, NAME=VALUE.
std::vector<std::string> DemoBbsEnvironment(const std::string& directory, const DemoBbsOptions& options);

// The records the builder writes, for tests that want to change a field.
ExitInfoRecord DemoExitInfo(const DemoBbsOptions& options);
ConfigRaImage DemoConfig(const std::string& system_directory, const DemoBbsOptions& options);
ModemRaImage DemoModem();
std::string DemoLimits();
std::string DemoLanguage(const std::string& system_directory);
std::string DemoDorInfo(const DemoBbsOptions& options);
// The text drop files of the other formats, CR LF lines; system_directory
// as the configuration spells it (DOOR.SYS and CHAIN.TXT name folders).
std::string DemoDoor32(const DemoBbsOptions& options);
std::string DemoDoorSys(const std::string& system_directory, const DemoBbsOptions& options);
std::string DemoChain(const std::string& system_directory, const DemoBbsOptions& options);
std::string DemoUserOn(const DemoBbsOptions& options);
// The message base's summary: messages 5 to 42, 30 of them.
MessageInfoRecord DemoMessageInfo();
// A user file of `users` records (only its size is read).
std::string DemoUsers(int users);
// A group file: record n holds the name of group n.
std::string DemoGroups(std::span<const std::string> names);
std::vector<std::string> DemoFileGroups();
std::vector<std::string> DemoMessageGroups();
// The prompts of the demo language.
std::vector<DemoPrompt> DemoPrompts();
// A prompt file holding the given prompts; numbers up to the highest one
// that are not given are empty (their built-in defaults apply).
std::string PromptFileBytes(std::span<const DemoPrompt> prompts);

}  // namespace quelm
