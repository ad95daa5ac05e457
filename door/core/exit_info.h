// The caller's record that the BBS hands to the door in EXITINFO.BBS and
// takes back from it: 2363 bytes, of which the door names the fields below.
// Every other byte is carried as it was read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/core/record.h"

namespace quelm {

// A time left above this is a count that went below zero: the time is used
// up. Giving time never goes past it.
constexpr uint16_t kMostTimeLeft = 60000;

// Typed access to the raw bytes. Each constant ties a field to its byte offset, and the accessors
// pass that constant to Get and Set, so an offset is written down in one place. The class adds no
// data member of its own: a setter changes the image itself, and there is no second copy to bring
// into line before the record is written back. A setter reaches only its own field, which is how
// the unnamed bytes keep their values.
class ExitInfoRecord : public ByteImage<2363> {
 public:
  // The fields the door names, in the order of the record.
  static constexpr record::U16Field kBaudRate{"BaudRate", 0};
  // Offsets count from 0 and the record has no padding: BaudRate takes bytes 0 and 1, this field 2
  // to 5, LastCaller starts at 6. Later 32-bit fields even start at odd offsets (681, 693), so a
  // plain struct of integers would not fit over these bytes.
  static constexpr record::S32Field kSystemCalls{"SystemCalls", 2};
  static constexpr record::TextField kLastCaller{"LastCaller", 6, 35};
  // For a text the second number is its capacity in characters, and the field takes one byte more
  // than that: 241 with 35 characters covers bytes 241 to 276, and CallerLocation follows at 277.
  // Bytes 42 to 240, between LastCaller and this field, have no name here.
  static constexpr record::TextField kCallerName{"CallerName", 241, 35};
  static constexpr record::TextField kCallerLocation{"CallerLocation", 277, 25};
  static constexpr record::TextField kCallerAddress1{"CallerAddress1", 354, 50};
  static constexpr record::TextField kCallerAddress2{"CallerAddress2", 405, 50};
  static constexpr record::TextField kCallerAddress3{"CallerAddress3", 456, 50};
  static constexpr record::TextField kCallerHandle{"CallerHandle", 507, 35};
  static constexpr record::TextField kCallerComment{"CallerComment", 543, 80};
  // CallerComment ends at byte 623, so 624 to 627 are unnamed. Such gaps are part of the layout;
  // closing one would shift every field behind it.
  static constexpr record::TextField kDataPhone{"DataPhone", 628, 15};
  static constexpr record::TextField kVoicePhone{"VoicePhone", 644, 15};
  static constexpr record::TextField kLastCallTime{"LastCallTime", 660, 5};
  static constexpr record::TextField kLastCallDate{"LastCallDate", 666, 8};
  static constexpr record::U8Field kUserFlags1{"UserFlags1", 675};
  static constexpr record::U8Field kUserFlags2{"UserFlags2", 676};
  // Here the second number is the plain size: four bytes, 677 to 680, with no extra byte as a text
  // has. NetmailCredit follows at 681.
  static constexpr record::BytesField kFlagSets{"FlagSets", 677, 4};
  static constexpr record::S32Field kNetmailCredit{"NetmailCredit", 681};
  static constexpr record::U16Field kMessagesPosted{"MessagesPosted", 689};
  static constexpr record::U16Field kSecurityLevel{"SecurityLevel", 691};
  static constexpr record::S32Field kHighRead{"HighRead", 693};
  static constexpr record::S32Field kCallerCalls{"CallerCalls", 697};
  static constexpr record::S32Field kUploadFiles{"UploadFiles", 701};
  static constexpr record::S32Field kDownloadFiles{"DownloadFiles", 705};
  static constexpr record::S32Field kUploadKilobytes{"UploadKilobytes", 709};
  static constexpr record::S32Field kDownloadKilobytes{"DownloadKilobytes", 713};
  static constexpr record::S16Field kMinutesUsedToday{"MinutesUsedToday", 721};
  static constexpr record::U16Field kPageLength{"PageLength", 723};
  static constexpr record::U16Field kUserGroup{"UserGroup", 726};
  // The three dates lie back to back, nine bytes each for eight characters: 1128, 1137, 1146. Byte
  // 1155 behind them is unnamed.
  static constexpr record::TextField kFirstCallDate{"FirstCallDate", 1128, 8};
  static constexpr record::TextField kBirthDate{"BirthDate", 1137, 8};
  static constexpr record::TextField kSubscriptionDate{"SubscriptionDate", 1146, 8};
  static constexpr record::U8Field kLanguageNumber{"LanguageNumber", 1156};
  static constexpr record::U8Field kDateFormat{"DateFormat", 1157};
  static constexpr record::TextField kMailForwardTo{"MailForwardTo", 1158, 35};
  static constexpr record::U16Field kMessageArea{"MessageArea", 1194};
  static constexpr record::U16Field kFileArea{"FileArea", 1196};
  static constexpr record::CharField kProtocolLetter{"ProtocolLetter", 1198};
  static constexpr record::U16Field kFileGroup{"FileGroup", 1199};
  static constexpr record::U8Field kSex{"Sex", 1202};
  static constexpr record::U16Field kMessageGroup{"MessageGroup", 1207};
  static constexpr record::U8Field kEventActive{"EventActive", 1257};
  static constexpr record::TextField kEventTime{"EventTime", 1258, 5};
  static constexpr record::U8Field kEventExitCode{"EventExitCode", 1264};
  // Unsigned, so a count taken one below zero reads 65535. That is above kMostTimeLeft (60000) and
  // therefore means used up, not a very long session.
  static constexpr record::U16Field kTimeLeft{"TimeLeft", 1293};
  static constexpr record::S16Field kUserRecordNumber{"UserRecordNumber", 1299};
  static constexpr record::U16Field kSysopPages{"SysopPages", 1303};
  static constexpr record::U16Field kDownloadLimitK{"DownloadLimitK", 1305};
  static constexpr record::TextField kWrittenAt{"WrittenAt", 1307, 5};
  static constexpr record::FlagField kWantsChat{"WantsChat", 1317};
  // The three flags from here take one byte each, 1971 to 1973, unlike the graphics flags, which
  // are single bits of a shared byte.
  static constexpr record::FlagField kErrorFreeLink{"ErrorFreeLink", 1971};
  static constexpr record::FlagField kSysopNextOn{"SysopNextOn", 1972};
  static constexpr record::FlagField kEmsiSession{"EmsiSession", 1973};
  static constexpr record::TextField kEmsiRequests{"EmsiRequests", 2097, 40};
  static constexpr record::TextField kEmsiSoftware{"EmsiSoftware", 2138, 40};
  static constexpr record::U8Field kStatusPage{"StatusPage", 2263};
  // The last named field. The record goes on to byte 2362, so 86 unnamed bytes follow it and still
  // belong to the image.
  static constexpr record::FlagField kRipMode{"RipMode", 2276};
  // Each typed constant is converted to the common record::Field, so that fields of different
  // kinds can stand in one array and be walked together. A new field gets its entry here as well,
  // at the place its offset gives it.
  static constexpr record::Field kFields[] = {
      kBaudRate,
      kSystemCalls,
      kLastCaller,
      kCallerName,
      kCallerLocation,
      kCallerAddress1,
      kCallerAddress2,
      kCallerAddress3,
      kCallerHandle,
      kCallerComment,
      kDataPhone,
      kVoicePhone,
      kLastCallTime,
      kLastCallDate,
      kUserFlags1,
      kUserFlags2,
      kFlagSets,
      kNetmailCredit,
      kMessagesPosted,
      kSecurityLevel,
      kHighRead,
      kCallerCalls,
      kUploadFiles,
      kDownloadFiles,
      kUploadKilobytes,
      kDownloadKilobytes,
      kMinutesUsedToday,
      kPageLength,
      kUserGroup,
      kFirstCallDate,
      kBirthDate,
      kSubscriptionDate,
      kLanguageNumber,
      kDateFormat,
      kMailForwardTo,
      kMessageArea,
      kFileArea,
      kProtocolLetter,
      kFileGroup,
      kSex,
      kMessageGroup,
      kEventActive,
      kEventTime,
      kEventExitCode,
      kTimeLeft,
      kUserRecordNumber,
      kSysopPages,
      kDownloadLimitK,
      kWrittenAt,
      kWantsChat,
      kErrorFreeLink,
      kSysopNextOn,
      kEmsiSession,
      kEmsiRequests,
      kEmsiSoftware,
      kStatusPage,
      kRipMode,
  };

  // Graphics bits of the flag bytes.
  static constexpr uint8_t kAnsiFlag = 1 << 3;    // in UserFlags1
  // The two masks belong to different bytes. A UserFlags1 of 0x0A has bit 3 set, so ANSI is on;
  // its bit 1 is set too, but says nothing about AVATAR, which is looked up in UserFlags2.
  static constexpr uint8_t kAvatarFlag = 1 << 1;  // in UserFlags2

  // connection speed in bits per second; 0 = a local session
  uint16_t BaudRate() const { return Get(kBaudRate); }
  // The field has 16 bits, so speeds above 65535 do not fit: 115200 would be converted to 49664 on
  // the way in. The value 0 is taken, as it marks a local session.
  void SetBaudRate(uint16_t value) { Set(kBaudRate, value); }
  // total calls of the system
  int32_t SystemCalls() const { return Get(kSystemCalls); }
  void SetSystemCalls(int32_t value) { Set(kSystemCalls, value); }
  // name of the previous caller of the system
  std::string LastCaller() const { return Get(kLastCaller); }
  // The text getters return a string of their own. Changing that string leaves the record as it
  // was; only the setter writes to it.
  void SetLastCaller(std::string_view value) { Set(kLastCaller, value); }
  // the caller's name; the key into USERON.BBS
  std::string CallerName() const { return Get(kCallerName); }
  void SetCallerName(std::string_view value) { Set(kCallerName, value); }
  // the caller's location (city)
  std::string CallerLocation() const { return Get(kCallerLocation); }
  void SetCallerLocation(std::string_view value) { Set(kCallerLocation, value); }
  std::string CallerAddress1() const { return Get(kCallerAddress1); }
  void SetCallerAddress1(std::string_view value) { Set(kCallerAddress1, value); }
  std::string CallerAddress2() const { return Get(kCallerAddress2); }
  void SetCallerAddress2(std::string_view value) { Set(kCallerAddress2, value); }
  std::string CallerAddress3() const { return Get(kCallerAddress3); }
  void SetCallerAddress3(std::string_view value) { Set(kCallerAddress3, value); }
  // the caller's alias
  std::string CallerHandle() const { return Get(kCallerHandle); }
  void SetCallerHandle(std::string_view value) { Set(kCallerHandle, value); }
  // the sysop's comment on the caller
  std::string CallerComment() const { return Get(kCallerComment); }
  void SetCallerComment(std::string_view value) { Set(kCallerComment, value); }
  std::string DataPhone() const { return Get(kDataPhone); }
  void SetDataPhone(std::string_view value) { Set(kDataPhone, value); }
  std::string VoicePhone() const { return Get(kVoicePhone); }
  void SetVoicePhone(std::string_view value) { Set(kVoicePhone, value); }
  // HH:MM
  std::string LastCallTime() const { return Get(kLastCallTime); }
  void SetLastCallTime(std::string_view value) { Set(kLastCallTime, value); }
  // MM-DD-YY
  std::string LastCallDate() const { return Get(kLastCallDate); }
  void SetLastCallDate(std::string_view value) { Set(kLastCallDate, value); }
  // bit 3 = ANSI graphics
  uint8_t UserFlags1() const { return Get(kUserFlags1); }
  // Replaces the whole byte, not just the graphics bit. To switch ANSI on, start from the present
  // value: 0x41 | kAnsiFlag gives 0x49, while writing kAnsiFlag alone would clear the other bits.
  void SetUserFlags1(uint8_t value) { Set(kUserFlags1, value); }
  // bit 1 = AVATAR graphics
  uint8_t UserFlags2() const { return Get(kUserFlags2); }
  void SetUserFlags2(uint8_t value) { Set(kUserFlags2, value); }
  // the flag-set bytes A to D
  std::string FlagSets() const { return Get(kFlagSets); }
  // The four bytes are flags, not characters, and any of them may be zero. Build and read the
  // string by its length; handling it as a C string would stop at the first zero byte.
  void SetFlagSets(std::string_view value) { Set(kFlagSets, value); }
  int32_t NetmailCredit() const { return Get(kNetmailCredit); }
  void SetNetmailCredit(int32_t value) { Set(kNetmailCredit, value); }
  uint16_t MessagesPosted() const { return Get(kMessagesPosted); }
  // A caller that counts up has to stop at 65535 itself: one more is converted to 0 before it gets
  // here.
  void SetMessagesPosted(uint16_t value) { Set(kMessagesPosted, value); }
  uint16_t SecurityLevel() const { return Get(kSecurityLevel); }
  void SetSecurityLevel(uint16_t value) { Set(kSecurityLevel, value); }
  // highest message read
  int32_t HighRead() const { return Get(kHighRead); }
  void SetHighRead(int32_t value) { Set(kHighRead, value); }
  // calls of the caller
  int32_t CallerCalls() const { return Get(kCallerCalls); }
  void SetCallerCalls(int32_t value) { Set(kCallerCalls, value); }
  int32_t UploadFiles() const { return Get(kUploadFiles); }
  void SetUploadFiles(int32_t value) { Set(kUploadFiles, value); }
  int32_t DownloadFiles() const { return Get(kDownloadFiles); }
  void SetDownloadFiles(int32_t value) { Set(kDownloadFiles, value); }
  int32_t UploadKilobytes() const { return Get(kUploadKilobytes); }
  void SetUploadKilobytes(int32_t value) { Set(kUploadKilobytes, value); }
  int32_t DownloadKilobytes() const { return Get(kDownloadKilobytes); }
  void SetDownloadKilobytes(int32_t value) { Set(kDownloadKilobytes, value); }
  int16_t MinutesUsedToday() const { return Get(kMinutesUsedToday); }
  // Signed, unlike TimeLeft: a value below zero stays negative here and needs no upper bound to be
  // recognised.
  void SetMinutesUsedToday(int16_t value) { Set(kMinutesUsedToday, value); }
  // lines per screen page
  uint16_t PageLength() const { return Get(kPageLength); }
  void SetPageLength(uint16_t value) { Set(kPageLength, value); }
  uint16_t UserGroup() const { return Get(kUserGroup); }
  void SetUserGroup(uint16_t value) { Set(kUserGroup, value); }
  std::string FirstCallDate() const { return Get(kFirstCallDate); }
  void SetFirstCallDate(std::string_view value) { Set(kFirstCallDate, value); }
  std::string BirthDate() const { return Get(kBirthDate); }
  void SetBirthDate(std::string_view value) { Set(kBirthDate, value); }
  std::string SubscriptionDate() const { return Get(kSubscriptionDate); }
  void SetSubscriptionDate(std::string_view value) { Set(kSubscriptionDate, value); }
  uint8_t LanguageNumber() const { return Get(kLanguageNumber); }
  // LoadLanguage turns 0 into 1 before it looks for a language, as the language file's records
  // count from 1. If language 5 fails and language 1 works, the record still says 5. The default
  // prompt file sets 0, and when no prompt file opens at all the number first given is put back.
  void SetLanguageNumber(uint8_t value) { Set(kLanguageNumber, value); }
  // 1 to 4
  uint8_t DateFormat() const { return Get(kDateFormat); }
  // The range 1 to 4 is not checked here; the value is passed on as it comes.
  void SetDateFormat(uint8_t value) { Set(kDateFormat, value); }
  std::string MailForwardTo() const { return Get(kMailForwardTo); }
  void SetMailForwardTo(std::string_view value) { Set(kMailForwardTo, value); }
  uint16_t MessageArea() const { return Get(kMessageArea); }
  void SetMessageArea(uint16_t value) { Set(kMessageArea, value); }
  uint16_t FileArea() const { return Get(kFileArea); }
  void SetFileArea(uint16_t value) { Set(kFileArea, value); }
  // default transfer protocol letter
  char ProtocolLetter() const { return Get(kProtocolLetter); }
  void SetProtocolLetter(char value) { Set(kProtocolLetter, value); }
  uint16_t FileGroup() const { return Get(kFileGroup); }
  void SetFileGroup(uint16_t value) { Set(kFileGroup, value); }
  // 0 unknown, 1 male, 2 female
  uint8_t Sex() const { return Get(kSex); }
  void SetSex(uint8_t value) { Set(kSex, value); }
  uint16_t MessageGroup() const { return Get(kMessageGroup); }
  void SetMessageGroup(uint16_t value) { Set(kMessageGroup, value); }
  // 1 = the next scheduled event is active
  uint8_t EventActive() const { return Get(kEventActive); }
  // Kept as a number, not as a flag field, so values other than 0 and 1 can be read back too.
  void SetEventActive(uint8_t value) { Set(kEventActive, value); }
  // start of the next event, HH:MM
  std::string EventTime() const { return Get(kEventTime); }
  // A time of day without a date: whether 00:30 means today or tomorrow has to be worked out from
  // the present time.
  void SetEventTime(std::string_view value) { Set(kEventTime, value); }
  uint8_t EventExitCode() const { return Get(kEventExitCode); }
  void SetEventExitCode(uint8_t value) { Set(kEventExitCode, value); }
  // minutes left in this session
  uint16_t TimeLeft() const { return Get(kTimeLeft); }
  // kMostTimeLeft is not applied here. Code that adds time limits the sum first, since a result
  // such as 60001 would read as no time left.
  void SetTimeLeft(uint16_t value) { Set(kTimeLeft, value); }
  // the caller's record in the user file
  int16_t UserRecordNumber() const { return Get(kUserRecordNumber); }
  // Signed 16 bits: the highest record number it can hold is 32767.
  void SetUserRecordNumber(int16_t value) { Set(kUserRecordNumber, value); }
  uint16_t SysopPages() const { return Get(kSysopPages); }
  void SetSysopPages(uint16_t value) { Set(kSysopPages, value); }
  // kilobytes
  uint16_t DownloadLimitK() const { return Get(kDownloadLimitK); }
  // At most 65535 kilobytes, just under 64 megabytes; a higher limit has to be cut down by the
  // caller, or it wraps to a small one.
  void SetDownloadLimitK(uint16_t value) { Set(kDownloadLimitK, value); }
  // when the door last wrote the record, HH:MM
  std::string WrittenAt() const { return Get(kWrittenAt); }
  // Holds no date, so a span across midnight seems to run backwards: from 23:58 to 00:03 is five
  // minutes, though the second time is the smaller one.
  void SetWrittenAt(std::string_view value) { Set(kWrittenAt, value); }
  // the caller has paged the sysop
  bool WantsChat() const { return Get(kWantsChat); }
  void SetWantsChat(bool value) { Set(kWantsChat, value); }
  bool ErrorFreeLink() const { return Get(kErrorFreeLink); }
  void SetErrorFreeLink(bool value) { Set(kErrorFreeLink, value); }
  // the sysop wants the line next
  bool SysopNextOn() const { return Get(kSysopNextOn); }
  void SetSysopNextOn(bool value) { Set(kSysopNextOn, value); }
  bool EmsiSession() const { return Get(kEmsiSession); }
  void SetEmsiSession(bool value) { Set(kEmsiSession, value); }
  std::string EmsiRequests() const { return Get(kEmsiRequests); }
  void SetEmsiRequests(std::string_view value) { Set(kEmsiRequests, value); }
  std::string EmsiSoftware() const { return Get(kEmsiSoftware); }
  void SetEmsiSoftware(std::string_view value) { Set(kEmsiSoftware, value); }
  // status-line page shown
  uint8_t StatusPage() const { return Get(kStatusPage); }
  void SetStatusPage(uint8_t value) { Set(kStatusPage, value); }
  // the caller uses RIP graphics
  bool RipMode() const { return Get(kRipMode); }
  // RIP has a byte of its own, so this leaves the ANSI and AVATAR bits in UserFlags1 and
  // UserFlags2 as they are.
  void SetRipMode(bool value) { Set(kRipMode, value); }
};
// Evaluated while compiling, and placed after the class because the type is complete only there. A
// layout it rejects stops the build of every unit that includes this header, before a wrong offset
// can reach a caller's record.
static_assert(record::LayoutIsSound<ExitInfoRecord>());

// The record in memory for the whole session (zeros until it is read), for
// its writers: door/core, door/supervision (the session clock, the sysop's
// keys, the status page), door/session, and the tests.
ExitInfoRecord& ExitInfo();
// For the units that only read it (scripts/check-layers.sh fails on
// ExitInfo() in door/terminal, door/text, app/ and tools/).
const ExitInfoRecord& CallerRecord();

}  // namespace quelm
