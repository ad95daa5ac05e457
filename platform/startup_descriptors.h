// The descriptors the program was given: which were open when it started,
// and what each was. A drop file that names a descriptor for the caller's
// line is held against this record, so that nothing the door opened itself
// (its wake pipe, the console, a log) can be taken for the caller.
#pragma once

#include "platform/file_kinds.h"

namespace quelm::platform {

// Takes the record. Called first thing in main, before the platform opens
// anything; a later call takes it anew (tests do).
void RecordStartupDescriptors();
// What the descriptor was when the record was taken, provided it is still
// that same file; kMissing when it was not open then, has since been closed
// or now names something else, or when no record was taken.
FileKind StartupDescriptorKind(int descriptor);

}  // namespace quelm::platform
