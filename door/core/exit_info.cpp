/*
 * One record stands behind both accessors: a write through ExitInfo() shows in CallerRecord().
 */
#include "door/core/exit_info.h"

namespace quelm {

namespace {
ExitInfoRecord exit_info;
}

ExitInfoRecord& ExitInfo() { return exit_info; }
const ExitInfoRecord& CallerRecord() { return exit_info; }

}  // namespace quelm
