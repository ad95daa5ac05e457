// DOS paths come from the BBS's files; resolving any of them must neither
// crash nor hand back a host path a system call would cut short.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/dos_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view dos_path(reinterpret_cast<const char*>(data), size);
  if (const auto host = quelm::platform::HostPath(dos_path)) {
    if (host->empty() || host->find('\0') != std::string::npos) std::abort();
    if (quelm::platform::DosPath(*host).find('/') != std::string::npos) std::abort();
  }
  return 0;
}
