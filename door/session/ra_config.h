// The BBS's configuration: CONFIG.RA and MODEM.RA, read once at door
// start-up into byte images that stay unchanged for the run, and the
// security levels of LIMITS.RA, looked up when the sysop changes a caller's
// level. The door never writes these files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/session/record.h"

namespace quelm {

// The start of CONFIG.RA; the door reads only the fields named here.
class ConfigRaImage : public ByteImage<6331> {
 public:
  // The first configuration layout the door understands (version 2.00).
  static constexpr uint16_t kMinimumVersion = 0x200;
  // Directory fields are 61 bytes apart in the file: room for 60 characters.
  static constexpr size_t kPathCapacity = 60;
  static constexpr size_t kTimeCapacity = 5;
  static constexpr int kMacroCount = 10;

  static constexpr size_t kVersion = 0;
  static constexpr size_t kPagingStart = 595;  // + 6 x weekday
  static constexpr size_t kPagingEnd = 637;    // + 6 x weekday
  static constexpr size_t kTextFileDirectory = 812;
  static constexpr size_t kMessageBaseDirectory = 995;
  static constexpr size_t kSystemDirectory = 1056;
  static constexpr size_t kLogFile = 1410;
  static constexpr size_t kDirectVideo = 1475;
  static constexpr size_t kSnowCheck = 1476;
  static constexpr size_t kDosCommandsInText = 1496;
  static constexpr size_t kStatusLineForeground = 1524;
  static constexpr size_t kStatusLineBackground = 1525;
  static constexpr size_t kChatRequestForeground = 1528;
  static constexpr size_t kChatRequestBackground = 1529;
  static constexpr size_t kMultiLine = 1538;
  static constexpr size_t kLogStyle = 1547;
  static constexpr size_t kSysopMacros = 1552;  // + 61 x (macro number - 1)
  static constexpr size_t kShellCommandChoice = 3026;
  static constexpr size_t kNodeMessageDirectory = 3027;

  uint16_t Version() const { return U16(kVersion); }
  void SetVersion(uint16_t value) { SetU16(kVersion, value); }
  // Paging hours HH:MM for a weekday, 0 = Sunday ... 6 = Saturday.
  std::string PagingStart(int weekday) const { return Text(kPagingStart + 6 * Index(weekday, 7), kTimeCapacity); }
  void SetPagingStart(int weekday, std::string_view value) {
    if (InRange(weekday, 7)) SetText(kPagingStart + 6 * Index(weekday, 7), kTimeCapacity, value);
  }
  std::string PagingEnd(int weekday) const { return Text(kPagingEnd + 6 * Index(weekday, 7), kTimeCapacity); }
  void SetPagingEnd(int weekday, std::string_view value) {
    if (InRange(weekday, 7)) SetText(kPagingEnd + 6 * Index(weekday, 7), kTimeCapacity, value);
  }
  std::string TextFileDirectory() const { return Text(kTextFileDirectory, kPathCapacity); }
  void SetTextFileDirectory(std::string_view value) { SetText(kTextFileDirectory, kPathCapacity, value); }
  std::string MessageBaseDirectory() const { return Text(kMessageBaseDirectory, kPathCapacity); }
  void SetMessageBaseDirectory(std::string_view value) { SetText(kMessageBaseDirectory, kPathCapacity, value); }
  std::string SystemDirectory() const { return Text(kSystemDirectory, kPathCapacity); }
  void SetSystemDirectory(std::string_view value) { SetText(kSystemDirectory, kPathCapacity, value); }
  // The BBS log, which is also the door's log path.
  std::string LogFile() const { return Text(kLogFile, kPathCapacity); }
  void SetLogFile(std::string_view value) { SetText(kLogFile, kPathCapacity, value); }
  uint8_t DirectVideo() const { return U8(kDirectVideo); }
  void SetDirectVideo(uint8_t value) { SetU8(kDirectVideo, value); }
  uint8_t SnowCheck() const { return U8(kSnowCheck); }
  void SetSnowCheck(uint8_t value) { SetU8(kSnowCheck, value); }
  // Not 0: text may run DOS commands (^X).
  uint8_t DosCommandsInText() const { return U8(kDosCommandsInText); }
  void SetDosCommandsInText(uint8_t value) { SetU8(kDosCommandsInText, value); }
  uint8_t StatusLineForeground() const { return U8(kStatusLineForeground); }
  void SetStatusLineForeground(uint8_t value) { SetU8(kStatusLineForeground, value); }
  uint8_t StatusLineBackground() const { return U8(kStatusLineBackground); }
  void SetStatusLineBackground(uint8_t value) { SetU8(kStatusLineBackground, value); }
  uint8_t ChatRequestForeground() const { return U8(kChatRequestForeground); }
  void SetChatRequestForeground(uint8_t value) { SetU8(kChatRequestForeground, value); }
  uint8_t ChatRequestBackground() const { return U8(kChatRequestBackground); }
  void SetChatRequestBackground(uint8_t value) { SetU8(kChatRequestBackground, value); }
  // Not 0: each node works in its own directory.
  uint8_t MultiLine() const { return U8(kMultiLine); }
  void SetMultiLine(uint8_t value) { SetU8(kMultiLine, value); }
  // 0: log lines carry the date and a node tag.
  uint8_t LogStyle() const { return U8(kLogStyle); }
  void SetLogStyle(uint8_t value) { SetU8(kLogStyle, value); }
  // Sysop macro 1 to 10; other numbers have none.
  std::string SysopMacro(int number) const {
    return InRange(number - 1, kMacroCount) ? Text(MacroOffset(number), kPathCapacity) : std::string();
  }
  void SetSysopMacro(int number, std::string_view value) {
    if (InRange(number - 1, kMacroCount)) SetText(MacroOffset(number), kPathCapacity, value);
  }
  uint8_t ShellCommandChoice() const { return U8(kShellCommandChoice); }
  void SetShellCommandChoice(uint8_t value) { SetU8(kShellCommandChoice, value); }
  // Node messages and the activity files live here.
  std::string NodeMessageDirectory() const { return Text(kNodeMessageDirectory, kPathCapacity); }
  void SetNodeMessageDirectory(std::string_view value) { SetText(kNodeMessageDirectory, kPathCapacity, value); }

 private:
  static bool InRange(int value, int count) { return value >= 0 && value < count; }
  // An index outside 0 .. count - 1 points past the image, which reads as empty.
  static size_t Index(int value, int count) { return InRange(value, count) ? static_cast<size_t>(value) : kSize; }
  static size_t MacroOffset(int number) { return kSysopMacros + 61 * static_cast<size_t>(number - 1); }
};

// The start of MODEM.RA.
class ModemRaImage : public ByteImage<1159> {
 public:
  static constexpr size_t kSendBreak = 10;
  static constexpr size_t kErrorFreeText = 843;
  // The field's width is not known; a whole CountedString still fits the image.
  static constexpr size_t kErrorFreeTextCapacity = 255;

  // Send a break after purging the caller's output.
  bool SendBreak() const { return U8(kSendBreak) != 0; }
  void SetSendBreak(bool value) {
    if (SendBreak() != value) SetU8(kSendBreak, value ? 1 : 0);
  }
  // The text in a connect message that marks an error-free connection.
  std::string ErrorFreeText() const { return Text(kErrorFreeText, kErrorFreeTextCapacity); }
  void SetErrorFreeText(std::string_view value) { SetText(kErrorFreeText, kErrorFreeTextCapacity, value); }
};

// One security level of LIMITS.RA.
class LimitsRecord : public ByteImage<80> {
 public:
  static constexpr size_t kLevel = 0;
  static constexpr size_t kTimeLimit = 2;
  static constexpr size_t kDownloadLimits = 4;  // 14 words: the speeds below, any other, local
  // The speeds with a column of their own, in file order.
  static constexpr uint16_t kSpeeds[] = {300, 1200, 2400, 4800, 7200, 9600, 12000, 14400, 16800, 19200};
  static constexpr size_t kOtherSpeed = 24;
  static constexpr size_t kLocalSession = 26;

  uint16_t Level() const { return U16(kLevel); }
  void SetLevel(uint16_t value) { SetU16(kLevel, value); }
  // Minutes a day.
  uint16_t TimeLimit() const { return U16(kTimeLimit); }
  void SetTimeLimit(uint16_t value) { SetU16(kTimeLimit, value); }
  // Kilobytes a caller at this speed may download (0 = a local session).
  uint16_t DownloadLimit(uint16_t baud_rate) const { return U16(DownloadLimitOffset(baud_rate)); }
  void SetDownloadLimit(uint16_t baud_rate, uint16_t value) { SetU16(DownloadLimitOffset(baud_rate), value); }
  static size_t DownloadLimitOffset(uint16_t baud_rate);
};

ConfigRaImage& ConfigImage();
ModemRaImage& ModemImage();

// Zeros both images and presets, before CONFIG.RA is read, the log file to
// home_dir + "YARV.LOG" and the colour bytes the file normally covers.
void PresetConfigImages(std::string_view home_dir);
// Finds the BBS and reads CONFIG.RA and MODEM.RA; sets SystemDir, BbsFound,
// ConfigRead and, on a single-line system, ExitInfoPath. Ends the program
// (exit code 0) when no usable configuration is found.
void DetectRemoteAccess();
// Gives the caller the time and download limits of the new security level
// from LIMITS.RA, and the level.
void ApplyLimits(uint16_t level);

// The LIMITS.RA record for a level: the first record with the highest level
// not above it (level 0 is never chosen; all zeros when none fits). Only
// whole 80-byte records are looked at.
LimitsRecord ChooseLimits(std::string_view limits_file, uint16_t level);

// Both images back to zeros, for tests.
void ResetRaConfig();

}  // namespace quelm
