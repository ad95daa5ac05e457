#include "platform/file_errors.h"

namespace quelm::platform {

void FailOnError(int error, ErrorAddress where) {
  if (error != kNoError) RunError(error, where);
}

void OpenOrFail(DosFile& file, std::string_view dos_path, uint8_t mode, ErrorAddress where) {
  FailOnError(file.Open(dos_path, mode), where);
}

void CreateOrFail(DosFile& file, std::string_view dos_path, uint8_t mode, ErrorAddress where) {
  FailOnError(file.Create(dos_path, mode), where);
}

void OpenOrCreateOrFail(DosFile& file, std::string_view dos_path, uint8_t mode, ErrorAddress where) {
  FailOnError(file.OpenOrCreate(dos_path, mode), where);
}

size_t ReadOrFail(DosFile& file, std::span<uint8_t> buffer, ErrorAddress where) {
  size_t count = 0;
  FailOnError(file.Read(buffer.data(), buffer.size(), &count), where);
  return count;
}

size_t ReadOrFail(DosFile& file, std::span<char> buffer, ErrorAddress where) {
  size_t count = 0;
  FailOnError(file.Read(buffer.data(), buffer.size(), &count), where);
  return count;
}

void ReadOrFail(DosFile& file, std::string& buffer, ErrorAddress where) {
  buffer.resize(ReadOrFail(file, std::span<char>(buffer), where));
}

void ReadWholeOrFail(DosFile& file, std::span<uint8_t> buffer, ErrorAddress where) {
  if (ReadOrFail(file, buffer, where) < buffer.size()) RunError(kDiskReadError, where);
}

void WriteOrFail(DosFile& file, std::span<const uint8_t> bytes, ErrorAddress where) {
  FailOnError(file.Write(bytes.data(), bytes.size()), where);
}

void WriteOrFail(DosFile& file, std::string_view bytes, ErrorAddress where) {
  FailOnError(file.Write(bytes.data(), bytes.size()), where);
}

void SeekOrFail(DosFile& file, int64_t position, ErrorAddress where) { FailOnError(file.Seek(position), where); }

int64_t SizeOrFail(DosFile& file, ErrorAddress where) {
  int64_t size = 0;
  FailOnError(file.Size(&size), where);
  return size;
}

void TruncateOrFail(DosFile& file, int64_t size, ErrorAddress where) { FailOnError(file.Truncate(size), where); }

void SyncOrFail(DosFile& file, ErrorAddress where) { FailOnError(file.Sync(), where); }

void CloseOrFail(DosFile& file, ErrorAddress where) { FailOnError(file.Close(), where); }

}  // namespace quelm::platform
