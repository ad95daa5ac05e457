#include "door/core/ra_config.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "door/core/door_log.h"
#include "door/core/door_state.h"
#include "door/core/exit_info.h"
#include "door/core/record_file.h"
#include "platform/dos_files.h"
#include "platform/file_errors.h"
#include "platform/runtime.h"

namespace quelm {

namespace {

ConfigRaImage config_image;
ModemRaImage modem_image;

// The colour bytes a configuration normally covers, preset for a file too
// short to hold them.
constexpr size_t kPresetSevens[] = {1522, 1525, 1528};
constexpr size_t kPresetFifteens[] = {1527, 1543, 2586, 2953};

template <size_t N>
void ReadImage(platform::DosFile& file, ByteImage<N>& image) {
  // A shorter file fills only its length; the rest keeps the presets. Read
  // in place: a copy on the stack is a page touched for good, one on the
  // heap leaves a page behind it in every idle door.
  ReadOrFail(file, image.bytes(), QUELM_HERE);
  CloseOrFail(file, QUELM_HERE);
}

void ReadModemConfiguration() {
  DoorState& door = Door();
  std::optional<platform::DosFile> file =
      OpenFirst({door.WorkDir + "Modem.Ra", door.SystemDir + "Modem.RA"}, platform::file_mode::kReadDenyWrite);
  if (!file) {
    WriteMessageLine("\xFE Error opening MODEM.RA");
    return;
  }
  ReadImage(*file, modem_image);
}

void ReadConfiguration() {
  DoorState& door = Door();
  std::optional<platform::DosFile> file =
      OpenFirst({door.WorkDir + "Config.Ra", door.SystemDir + "Config.RA"}, platform::file_mode::kReadDenyWrite);
  if (!file) {
    WriteMessageLine("\xFE Error opening CONFIG.RA!");
  } else {
    ReadImage(*file, config_image);
    door.ConfigRead = true;
  }
  // A configuration without a system directory leaves the one RA names.
  const std::string configured = CompleteDirectory(config_image.SystemDirectory());
  if (!configured.empty()) door.SystemDir = configured;
  if (config_image.MultiLine() == 0) door.ExitInfoPath = FullPath(door.SystemDir + "EXITINFO.BBS");
  if (config_image.Version() < ConfigRaImage::kMinimumVersion) {
    door.BbsFound = false;
    return;
  }
  ReadModemConfiguration();
}

void ConsiderLimits(LimitsRecord& chosen, const LimitsRecord& candidate, uint16_t level) {
  if (candidate.Level() > chosen.Level() && candidate.Level() <= level) chosen = candidate;
}

// The chosen LIMITS.RA record; nothing when the file does not open.
std::optional<LimitsRecord> ReadLimits(uint16_t level) {
  const DoorState& door = Door();
  std::optional<platform::DosFile> file =
      OpenFirst({door.WorkDir + "LIMITS.RA", door.SystemDir + "LIMITS.RA"}, platform::file_mode::kReadDenyWrite);
  if (!file) return std::nullopt;
  LimitsRecord chosen;
  LimitsRecord candidate;
  for (;;) {
    const size_t count = ReadOrFail(*file, candidate.bytes(), QUELM_HERE);
    // A damaged file that ends inside a record still has its whole records:
    // they are used, rather than the caller being dropped for the sysop's file.
    if (count < LimitsRecord::kSize) break;
    ConsiderLimits(chosen, candidate, level);
  }
  CloseOrFail(*file, QUELM_HERE);
  return chosen;
}

}  // namespace

ConfigRaImage& ConfigImage() { return config_image; }
ModemRaImage& ModemImage() { return modem_image; }

size_t LimitsRecord::DownloadLimitColumn(uint16_t baud_rate) {
  if (baud_rate == 0) return kLocalSession;
  for (size_t i = 0; i < std::size(kSpeeds); ++i) {
    if (kSpeeds[i] == baud_rate) return i;
  }
  return kOtherSpeed;
}

void PresetConfigImages(std::string_view home_dir) {
  config_image.Clear();
  modem_image.Clear();
  config_image.SetLogFile(std::string(home_dir) + "YARV.LOG");
  for (size_t offset : kPresetSevens) config_image.SetU8(offset, 7);
  for (size_t offset : kPresetFifteens) config_image.SetU8(offset, 15);
}

bool ConfigRaPresent() {
  const std::string ra = CompleteDirectory(platform::GetEnvironment("RA").value_or(""));
  return platform::FileExists("Config.RA") || platform::FileExists(ra + "Config.RA");
}

namespace {

// Where the door looked for the BBS, in the host's form, for the sysop.
std::string NoBbsDetail(const std::string& ra) {
  const auto host = [](const std::string& folder) { return platform::HostPath(folder).value_or(folder); };
  const std::string here = "the current folder " + host(Door().WorkDir);
  const std::string where =
      ra.empty() ? "RA is not set and " + here + " has" : "RA=" + host(ra) + " and " + here + " have";
  return where + " no CONFIG.RA (nor DOOR32.SYS)";
}

// The version as RemoteAccess shows it: 0x202 is 2.02.
std::string VersionText(uint16_t version) {
  char text[8];
  std::snprintf(text, sizeof text, "%X.%02X", version >> 8, version & 0xFF);
  return text;
}

}  // namespace

void DetectRemoteAccess() {
  DoorState& door = Door();
  door.BbsFound = false;
  const std::string ra = CompleteDirectory(platform::GetEnvironment("RA").value_or(""));
  if (ConfigRaPresent()) {
    door.BbsFound = true;
    door.SystemDir = ra;
    ReadConfiguration();
  }
  if (!door.BbsFound) {
    if (door.ConfigRead) {
      ShowFatalMessage(" \xFE Incompatible Remote Access version",
                       "CONFIG.RA is version " + VersionText(config_image.Version()) + "; the door needs " +
                           VersionText(ConfigRaImage::kMinimumVersion) + " or later");
    } else {
      ShowFatalMessage(" \xFE No BBS system detected, halting !", NoBbsDetail(ra));
    }
    platform::Halt(0);
  }
}

LimitsRecord ChooseLimits(std::string_view limits_file, uint16_t level) {
  LimitsRecord chosen;
  LimitsRecord candidate;
  for (size_t start = 0; limits_file.size() - start >= LimitsRecord::kSize; start += LimitsRecord::kSize) {
    candidate.SetBytes(0, limits_file.substr(start, LimitsRecord::kSize));
    ConsiderLimits(chosen, candidate, level);
  }
  return chosen;
}

void ApplyLimits(uint16_t level) {
  ExitInfoRecord& exit_info = ExitInfo();
  if (const std::optional<LimitsRecord> chosen = ReadLimits(level)) {
    const int32_t limit = chosen->TimeLimit();
    const int32_t used = exit_info.MinutesUsedToday();
    // The session clock takes a time left above kMostTimeLeft for a count
    // that went below zero, so a larger limit is held there.
    const int32_t left = limit > used ? std::min<int32_t>(limit - used, kMostTimeLeft) : 1;
    exit_info.SetTimeLeft(static_cast<uint16_t>(left));
    exit_info.SetDownloadLimitK(chosen->DownloadLimit(exit_info.BaudRate()));
  }
  exit_info.SetSecurityLevel(level);
}

void ResetRaConfig() {
  config_image.Clear();
  modem_image.Clear();
}

}  // namespace quelm
