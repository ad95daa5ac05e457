// The BBS log and the node's activity file.
#pragma once

#include <string_view>

namespace quelm {

// Adds a line to the BBS log.
void WriteLog(std::string_view text);
// Writes the node's activity file with what the caller is doing.
void WriteActivity(std::string_view text);
void DeleteActivityFile();

}  // namespace quelm
