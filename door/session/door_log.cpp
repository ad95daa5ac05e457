/*
 * The log and activity calls do nothing here and touch no file.
 */
#include "door/session/door_log.h"

namespace quelm {

void WriteLog(std::string_view) {}
void WriteActivity(std::string_view) {}
void DeleteActivityFile() {}

}  // namespace quelm
