// The one way a door meets a file error it cannot go on from: each call does
// what its DosFile operation does and, when that fails, ends the program
// with the run-time error at the caller's place (the address the exit
// procedure reports and the log shows). Code that may go on after a failure
// (a file that is missing, a lock another node holds) asks DosFile itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos_files.h"
#include "platform/runtime.h"

namespace quelm::platform {

// Ends the program with the run-time error unless error is kNoError.
void FailOnError(int error, ErrorAddress where);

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
