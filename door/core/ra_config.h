// The BBS's configuration: CONFIG.RA and MODEM.RA, read once at door
// start-up into byte images that stay unchanged for the run, and the
// security levels of LIMITS.RA, looked up when the sysop changes a caller's
// level. The door never writes these files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "door/core/record.h"

namespace quelm {

// The start of CONFIG.RA; the door reads only the fields named here.
class ConfigRaImage : public ByteImage<6331> {
 public:
  // The first configuration layout the door understands (version 2.00).
  static constexpr uint16_t kMinimumVersion = 0x200;
  // Directory fields are 61 bytes apart in the file: room for 60 characters.
  static constexpr size_t kPathCapacity = 60;

  static constexpr record::U16Field kVersion{"Version", 0};
  // A time for each weekday, 0 = Sunday ... 6 = Saturday.
  static constexpr record::TextField kPagingStart{"PagingStart", 595, 5, 7, 6};
  static constexpr record::TextField kPagingEnd{"PagingEnd", 637, 5, 7, 6};
  static constexpr record::TextField kTextFileDirectory{"TextFileDirectory", 812, kPathCapacity};
  static constexpr record::TextField kMessageBaseDirectory{"MessageBaseDirectory", 995, kPathCapacity};
  static constexpr record::TextField kSystemDirectory{"SystemDirectory", 1056, kPathCapacity};
  static constexpr record::TextField kLogFile{"LogFile", 1410, kPathCapacity};
  static constexpr record::U8Field kDirectVideo{"DirectVideo", 1475};
  static constexpr record::U8Field kSnowCheck{"SnowCheck", 1476};
  static constexpr record::U8Field kDosCommandsInText{"DosCommandsInText", 1496};
  static constexpr record::U8Field kStatusLineForeground{"StatusLineForeground", 1524};
  static constexpr record::U8Field kStatusLineBackground{"StatusLineBackground", 1525};
  static constexpr record::U8Field kChatRequestForeground{"ChatRequestForeground", 1528};
  static constexpr record::U8Field kChatRequestBackground{"ChatRequestBackground", 1529};
  static constexpr record::U8Field kMultiLine{"MultiLine", 1538};
  static constexpr record::U8Field kLogStyle{"LogStyle", 1547};
  // Macro n (1 to 10) is element n - 1.
  static constexpr record::TextField kSysopMacros{"SysopMacros", 1552, kPathCapacity, 10, 61};
  static constexpr record::U8Field kShellCommandChoice{"ShellCommandChoice", 3026};
  static constexpr record::TextField kNodeMessageDirectory{"NodeMessageDirectory", 3027, kPathCapacity};
  static constexpr record::Field kFields[] = {
      kVersion,           kPagingStart,          kPagingEnd,
      kTextFileDirectory, kMessageBaseDirectory, kSystemDirectory,
      kLogFile,           kDirectVideo,          kSnowCheck,
      kDosCommandsInText, kStatusLineForeground, kStatusLineBackground,
      kChatRequestForeground, kChatRequestBackground, kMultiLine,
      kLogStyle,          kSysopMacros,          kShellCommandChoice,
      kNodeMessageDirectory,
  };

  uint16_t Version() const { return Get(kVersion); }
  void SetVersion(uint16_t value) { Set(kVersion, value); }
  // Paging hours HH:MM for a weekday, 0 = Sunday ... 6 = Saturday.
  std::string PagingStart(int weekday) const { return Get(kPagingStart, record::Element(weekday)); }
  void SetPagingStart(int weekday, std::string_view value) { Set(kPagingStart, value, record::Element(weekday)); }
  std::string PagingEnd(int weekday) const { return Get(kPagingEnd, record::Element(weekday)); }
  void SetPagingEnd(int weekday, std::string_view value) { Set(kPagingEnd, value, record::Element(weekday)); }
  std::string TextFileDirectory() const { return Get(kTextFileDirectory); }
  void SetTextFileDirectory(std::string_view value) { Set(kTextFileDirectory, value); }
  std::string MessageBaseDirectory() const { return Get(kMessageBaseDirectory); }
  void SetMessageBaseDirectory(std::string_view value) { Set(kMessageBaseDirectory, value); }
  std::string SystemDirectory() const { return Get(kSystemDirectory); }
  void SetSystemDirectory(std::string_view value) { Set(kSystemDirectory, value); }
  // The BBS log, which is also the door's log path.
  std::string LogFile() const { return Get(kLogFile); }
  void SetLogFile(std::string_view value) { Set(kLogFile, value); }
  uint8_t DirectVideo() const { return Get(kDirectVideo); }
  void SetDirectVideo(uint8_t value) { Set(kDirectVideo, value); }
  uint8_t SnowCheck() const { return Get(kSnowCheck); }
  void SetSnowCheck(uint8_t value) { Set(kSnowCheck, value); }
  // Not 0: text may run DOS commands (^X).
  uint8_t DosCommandsInText() const { return Get(kDosCommandsInText); }
  void SetDosCommandsInText(uint8_t value) { Set(kDosCommandsInText, value); }
  uint8_t StatusLineForeground() const { return Get(kStatusLineForeground); }
  void SetStatusLineForeground(uint8_t value) { Set(kStatusLineForeground, value); }
  uint8_t StatusLineBackground() const { return Get(kStatusLineBackground); }
  void SetStatusLineBackground(uint8_t value) { Set(kStatusLineBackground, value); }
  uint8_t ChatRequestForeground() const { return Get(kChatRequestForeground); }
  void SetChatRequestForeground(uint8_t value) { Set(kChatRequestForeground, value); }
  uint8_t ChatRequestBackground() const { return Get(kChatRequestBackground); }
  void SetChatRequestBackground(uint8_t value) { Set(kChatRequestBackground, value); }
  // Not 0: each node works in its own directory.
  uint8_t MultiLine() const { return Get(kMultiLine); }
  void SetMultiLine(uint8_t value) { Set(kMultiLine, value); }
  // 0: log lines carry the date and a node tag.
  uint8_t LogStyle() const { return Get(kLogStyle); }
  void SetLogStyle(uint8_t value) { Set(kLogStyle, value); }
  // Sysop macro 1 to 10; other numbers have none.
  std::string SysopMacro(int number) const { return Get(kSysopMacros, record::Element(number - 1)); }
  void SetSysopMacro(int number, std::string_view value) { Set(kSysopMacros, value, record::Element(number - 1)); }
  uint8_t ShellCommandChoice() const { return Get(kShellCommandChoice); }
  void SetShellCommandChoice(uint8_t value) { Set(kShellCommandChoice, value); }
  // Node messages and the activity files live here.
  std::string NodeMessageDirectory() const { return Get(kNodeMessageDirectory); }
  void SetNodeMessageDirectory(std::string_view value) { Set(kNodeMessageDirectory, value); }
};
static_assert(record::LayoutIsSound<ConfigRaImage>());

// The start of MODEM.RA.
class ModemRaImage : public ByteImage<1159> {
 public:
  static constexpr record::FlagField kSendBreak{"SendBreak", 10};
  // The field's width is not known; a whole CountedString still fits the image.
  static constexpr record::TextField kErrorFreeText{"ErrorFreeText", 843, 255};
  static constexpr record::Field kFields[] = {kSendBreak, kErrorFreeText};

  // Send a break after purging the caller's output.
  bool SendBreak() const { return Get(kSendBreak); }
  void SetSendBreak(bool value) { Set(kSendBreak, value); }
  // The text in a connect message that marks an error-free connection.
  std::string ErrorFreeText() const { return Get(kErrorFreeText); }
  void SetErrorFreeText(std::string_view value) { Set(kErrorFreeText, value); }
};
static_assert(record::LayoutIsSound<ModemRaImage>());

// One security level of LIMITS.RA.
class LimitsRecord : public ByteImage<80> {
 public:
  // The speeds with a column of their own, in file order.
  static constexpr uint16_t kSpeeds[] = {300, 1200, 2400, 4800, 7200, 9600, 12000, 14400, 16800, 19200};
  // After the speeds' columns: any other speed, then a local session.
  static constexpr size_t kOtherSpeed = std::size(kSpeeds);
  static constexpr size_t kLocalSession = kOtherSpeed + 1;

  static constexpr record::U16Field kLevel{"Level", 0};
  static constexpr record::U16Field kTimeLimit{"TimeLimit", 2};
  static constexpr record::U16Field kDownloadLimits{"DownloadLimits", 4, kLocalSession + 1, 2};
  static constexpr record::Field kFields[] = {kLevel, kTimeLimit, kDownloadLimits};

  uint16_t Level() const { return Get(kLevel); }
  void SetLevel(uint16_t value) { Set(kLevel, value); }
  // Minutes a day.
  uint16_t TimeLimit() const { return Get(kTimeLimit); }
  void SetTimeLimit(uint16_t value) { Set(kTimeLimit, value); }
  // Kilobytes a caller at this speed may download (0 = a local session).
  uint16_t DownloadLimit(uint16_t baud_rate) const { return Get(kDownloadLimits, DownloadLimitColumn(baud_rate)); }
  void SetDownloadLimit(uint16_t baud_rate, uint16_t value) {
    Set(kDownloadLimits, value, DownloadLimitColumn(baud_rate));
  }
  // The element of DownloadLimits for a speed.
  static size_t DownloadLimitColumn(uint16_t baud_rate);
};
static_assert(record::LayoutIsSound<LimitsRecord>());

ConfigRaImage& ConfigImage();
ModemRaImage& ModemImage();

// Zeros both images and presets, before CONFIG.RA is read, the log file to
// home_dir + "YARV.LOG" and the colour bytes the file normally covers.
void PresetConfigImages(std::string_view home_dir);
// Finds the BBS and reads CONFIG.RA and MODEM.RA; sets SystemDir, BbsFound,
// ConfigRead and, on a single-line system, ExitInfoPath. Ends the program
// (exit code 0) when no usable configuration is found.
void DetectRemoteAccess();
// True when a CONFIG.RA is where DetectRemoteAccess looks for one: the
// current folder or the folder RA names.
bool ConfigRaPresent();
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
