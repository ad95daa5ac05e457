// Small routines for text and numbers, in code page 437.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quelm {

std::string NumberText(int32_t n);
std::string CharString(char c, uint8_t count);
std::string PadLeft(std::string_view s, uint8_t width, char fill);
std::string PadLeftSpaces(std::string_view s, uint8_t width);
std::string PadRight(std::string_view s, uint8_t width, char fill);
std::string PadRightSpaces(std::string_view s, uint8_t width);
// Writes straight into the local screen's cells, 0-based column and row,
// with the current attribute; nothing moves, nothing is sent.
void WriteAt(uint8_t column, uint8_t row, std::string_view s);
std::string DateText();
std::string TimeText(bool seconds, bool hundredths);
char LastChar(std::string_view s);
bool IsBlank(char c);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
std::string Trim(std::string_view s);
std::string DirectoryName(std::string_view s);
char UpCaseChar(char c);
std::string UpCaseText(std::string_view s);
int32_t NumberValue(std::string_view s);
// A number as the run time's Val reads it into a 16-bit integer: leading
// blanks skipped, an optional '+', then a decimal number (which may itself
// carry a '-') and nothing after it; 0 for anything else and for a number
// that does not fit.
int16_t IntegerValue(std::string_view s);
std::string HexByte(uint8_t b);
uint8_t HexValue(std::string_view s);

}  // namespace quelm
