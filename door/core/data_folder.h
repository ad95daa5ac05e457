// Where the door keeps the files it writes for itself: the wall (QUELM.DAT,
// followed when it is a symbolic link), the wall's lock and new file, and
// the log it writes before CONFIG.RA names one (YARV.LOG). One rule, asked
// here by everything that names one of those files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos_files.h"

namespace quelm {

// The variable that names the data folder for one installation.
inline constexpr std::string_view kDataFolderVariable = "QUELM_DATA";
// Files the door creates in the data folder get these permission bits,
// whatever the umask: group-writable, so that in a set-group-ID folder every
// member of its group may change them, and a first run as root leaves
// nothing the BBS's user cannot write.
inline constexpr uint32_t kDataFilePermissions = 0664;

// The data folder in DOS form with its trailing backslash: the folder
// QUELM_DATA names when it is set and not empty (made absolute against the
// current folder); else the folder this program was built for (empty in a
// plain build, /var/lib/quelm in the Debian package); else the program's
// own folder (Door().HomeDir).
std::string DataFolder();
// The same for a program in another folder (a tool finding the door's data
// beside the door installed with it).
std::string DataFolderFor(std::string_view home_dir);
// The rule itself, given the variable's value, the built-in folder and the
// program's folder.
std::string ChooseDataFolder(const std::optional<std::string>& variable, std::string_view built_in,
                             std::string_view home_dir);
// Logs, when the data folder is missing, which folder it is and what chose
// it: the door goes on, and ends with a run-time error at the wall.
void ReportMissingDataFolder();
// True when the DOS path names a file directly in the data folder.
bool InDataFolder(std::string_view dos_path);
// Gives a file that the door has just created in the data folder its
// permission bits (kDataFilePermissions). Where the system refuses, the file
// stays as it was made: the door goes on with it.
void ShareDataFile(platform::DosFile& file);

}  // namespace quelm
