/*
 * Works out which folder holds the door's own files and tests paths against it. ChooseDataFolder
 * keeps the order of preference, and DataFolderFor feeds it the environment variable and the
 * built-in folder. Nothing is kept between calls, so each one asks for the variable and
 * Door().HomeDir again.
 */
#include "door/core/data_folder.h"

#include "door/core/door_log.h"
#include "door/core/door_state.h"
#include "door/core/record_file.h"
#include "door/core/utilities.h"

// The build's own choice (cmake -DQUELM_DATA_FOLDER=/var/lib/quelm); empty
// keeps the wall beside the program, for a door copied into a folder.
#ifndef QUELM_DATA_FOLDER
#define QUELM_DATA_FOLDER ""
#endif

namespace quelm {

namespace {

std::string AsFolder(std::string_view host_or_dos_path) {
  std::string folder = FullPath(platform::DosPath(host_or_dos_path));
  if (folder.back() != '\\') folder.push_back('\\');
  return folder;
}

}  // namespace

std::string ChooseDataFolder(const std::optional<std::string>& variable, std::string_view built_in,
                             std::string_view home_dir) {
  if (variable && !variable->empty()) return AsFolder(*variable);
  if (!built_in.empty()) return AsFolder(built_in);
  // Returned as given, unlike the other two: the caller must pass DOS form with the trailing
  // backslash.
  return std::string(home_dir);
}

std::string DataFolder() { return DataFolderFor(Door().HomeDir); }

std::string DataFolderFor(std::string_view home_dir) {
  return ChooseDataFolder(platform::GetEnvironment(kDataFolderVariable), QUELM_DATA_FOLDER, home_dir);
}

void ReportMissingDataFolder() {
  if (platform::DirectoryExists(DataFolder())) return;
  const std::optional<std::string> variable = platform::GetEnvironment(kDataFolderVariable);
  // The same test as in ChooseDataFolder, so that the log names the source that won.
  const bool named = variable && !variable->empty();
  WriteLogLine("The data folder " + (named ? *variable : std::string(QUELM_DATA_FOLDER)) + " (" +
               (named ? "QUELM_DATA" : "built in") + ") is missing: the wall cannot be kept.");
}

bool InDataFolder(std::string_view dos_path) {
  const std::string folder = UpCaseText(DataFolder());
  const std::string path = UpCaseText(platform::DosPath(dos_path));
  // With the folder "C:\DATA\", "C:\DATA\A.LOG" passes; "C:\DATA\SUB\A.LOG" fails on its later
  // backslash, and the folder itself on its length.
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path.find('\\', folder.size()) == std::string::npos;
}

void ShareDataFile(platform::DosFile& file) { file.SetPermissions(kDataFilePermissions); }

}  // namespace quelm
