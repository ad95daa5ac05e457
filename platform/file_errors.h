// The one way a door meets a file error it cannot go on from: each call does
// what its DosFile operation does and, when that fails, ends the program
// with the run-time error at the caller's place (the address the exit
// procedure reports and the log shows) and a detail that names the file and
// the system's reason. Code that may go on after a failure (a file that is
// missing, a lock another node holds) asks DosFile itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos_files.h"
#include "platform/runtime.h"

namespace quelm::platform {

// "PATH: reason" for a failed file operation: the host path of the DOS
// path (as given when it has none), and the system's reason for the DOS
// error. The reason is errno's text where errno, taken right after the
// failure, accounts for the error ("Permission denied", "No space left on
// device"), else the DOS error's own meaning ("path not found").
std::string FailureDetail(std::string_view dos_path, int error, int host_error);
// The same for a file that is open: its path as the system knows it.
std::string FailureDetail(const DosFile& file, int error, int host_error);
// The DOS error's meaning in words.
std::string_view DosErrorText(int error);

// Ends the program with the run-time error unless error is kNoError; with
// a DOS path, the detail names it.
void FailOnError(int error, ErrorAddress where);
void FailOnError(int error, ErrorAddress where, std::string_view dos_path);

void OpenOrFail(DosFile& file, std::string_view dos_path, uint8_t mode, ErrorAddress where);
void CreateOrFail(DosFile& file, std::string_view dos_path, uint8_t mode, ErrorAddress where);
void OpenOrCreateOrFail(DosFile& file, std::string_view dos_path, uint8_t mode, ErrorAddress where);

// Reads up to buffer.size() bytes and tells how many came (fewer only at the
// end of the file).
size_t ReadOrFail(DosFile& file, std::span<uint8_t> buffer, ErrorAddress where);
size_t ReadOrFail(DosFile& file, std::span<char> buffer, ErrorAddress where);
// Reads up to buffer.size() bytes into the string and cuts it to what came.
void ReadOrFail(DosFile& file, std::string& buffer, ErrorAddress where);
// Reads exactly buffer.size() bytes; a file that ends before is a disk read
// error, as the run time's BlockRead of whole records answers.
void ReadWholeOrFail(DosFile& file, std::span<uint8_t> buffer, ErrorAddress where);

void WriteOrFail(DosFile& file, std::span<const uint8_t> bytes, ErrorAddress where);
void WriteOrFail(DosFile& file, std::string_view bytes, ErrorAddress where);
void SeekOrFail(DosFile& file, int64_t position, ErrorAddress where);
int64_t SizeOrFail(DosFile& file, ErrorAddress where);
void TruncateOrFail(DosFile& file, int64_t size, ErrorAddress where);
void SyncOrFail(DosFile& file, ErrorAddress where);
void CloseOrFail(DosFile& file, ErrorAddress where);

}  // namespace quelm::platform
