// The caller's record that the BBS hands to the door in EXITINFO.BBS and
// takes back from it: 2363 bytes, of which the door names the fields below.
// Every other byte is carried as it was read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/session/record.h"

namespace quelm {

// Gives typed access to a packed record held as raw bytes: the getters and setters pass a field's
// offset, and for text its width, to the helpers of the byte image, so no field is cached outside
// it. One instance, returned by ExitInfo(), is shared by the whole session, and a setter changes
// only that copy until WriteExitInfo hands it over. RunExternal writes the record before a program
// runs and reads it back afterwards, so values fetched before the run may be out of date, and a
// change meant to win over the program's has to be made after the read.
class ExitInfoRecord : public ByteImage<2363> {
 public:
  // Field offsets.
  static constexpr size_t kBaudRate = 0;
  static constexpr size_t kSystemCalls = 2;
  // A text field takes one byte more than its character capacity. This one has 35 characters and
  // so covers 6 to 41; the bytes from 42 up to the caller's name at 241 have no accessor and just
  // travel with the image.
  static constexpr size_t kLastCaller = 6;
  static constexpr size_t kCallerName = 241;
  static constexpr size_t kCallerLocation = 277;
  static constexpr size_t kCallerAddress1 = 354;
  // The three address lines and the handle follow each other without a gap: 50 characters and one
  // extra byte make 51, so 354 + 51 = 405, 405 + 51 = 456 and 456 + 51 = 507. Changing a width in
  // an accessor without regard to this spacing would let one line run into the next.
  static constexpr size_t kCallerAddress2 = 405;
  static constexpr size_t kCallerAddress3 = 456;
  static constexpr size_t kCallerHandle = 507;
  static constexpr size_t kCallerComment = 543;
  // The comment before it ends at 543 + 81 - 1 = 623, so bytes 624 to 627 belong to no named
  // field. Offsets are therefore absolute positions and can't be worked out by adding up the
  // widths of the named fields.
  static constexpr size_t kDataPhone = 628;
  static constexpr size_t kVoicePhone = 644;
  static constexpr size_t kLastCallTime = 660;
  static constexpr size_t kLastCallDate = 666;
  static constexpr size_t kUserFlags1 = 675;
  static constexpr size_t kUserFlags2 = 676;
  static constexpr size_t kFlagSets = 677;
  // A 32-bit value at an odd offset: the record is packed, with no alignment padding. An ordinary
  // struct with these members would normally be padded and no longer match the file, which is why
  // fields are reached by offset.
  static constexpr size_t kNetmailCredit = 681;
  static constexpr size_t kMessagesPosted = 689;
  static constexpr size_t kSecurityLevel = 691;
  static constexpr size_t kHighRead = 693;
  static constexpr size_t kCallerCalls = 697;
  static constexpr size_t kUploadFiles = 701;
  static constexpr size_t kDownloadFiles = 705;
  static constexpr size_t kUploadKilobytes = 709;
  static constexpr size_t kDownloadKilobytes = 713;
  static constexpr size_t kMinutesUsedToday = 721;
  static constexpr size_t kPageLength = 723;
  // The page length fills 723 and 724, which leaves byte 725 unnamed. Moving this offset down to
  // close the gap would read the group from the wrong two bytes.
  static constexpr size_t kUserGroup = 726;
  static constexpr size_t kFirstCallDate = 1128;
  static constexpr size_t kBirthDate = 1137;
  static constexpr size_t kSubscriptionDate = 1146;
  static constexpr size_t kLanguageNumber = 1156;
  static constexpr size_t kDateFormat = 1157;
  static constexpr size_t kMailForwardTo = 1158;
  static constexpr size_t kMessageArea = 1194;
  static constexpr size_t kFileArea = 1196;
  static constexpr size_t kProtocolLetter = 1198;
  static constexpr size_t kFileGroup = 1199;
  static constexpr size_t kSex = 1202;
  static constexpr size_t kMessageGroup = 1207;
  static constexpr size_t kEventActive = 1257;
  // Five characters and the extra byte fill 1258 to 1263, directly before the exit code at 1264.
  static constexpr size_t kEventTime = 1258;
  static constexpr size_t kEventExitCode = 1264;
  static constexpr size_t kTimeLeft = 1293;
  static constexpr size_t kUserRecordNumber = 1299;
  static constexpr size_t kSysopPages = 1303;
  static constexpr size_t kDownloadLimitK = 1305;
  static constexpr size_t kWrittenAt = 1307;
  static constexpr size_t kWantsChat = 1317;
  static constexpr size_t kErrorFreeLink = 1971;
  static constexpr size_t kSysopNextOn = 1972;
  static constexpr size_t kEmsiSession = 1973;
  static constexpr size_t kEmsiRequests = 2097;
  // Follows directly on the 40-character requests field: 2097 + 41 = 2138.
  static constexpr size_t kEmsiSoftware = 2138;
  static constexpr size_t kStatusPage = 2263;
  // The last named field. The image still runs on to byte 2362, and that tail has to be kept for
  // the record to go back at its full length.
  static constexpr size_t kRipMode = 2276;

  // Graphics bits of the flag bytes.
  static constexpr uint8_t kAnsiFlag = 1 << 3;    // in UserFlags1
  // The value is 2, and it has its meaning only in the second flag byte. Testing it against
  // UserFlags1 would look at an unrelated bit, just as the ANSI mask, 8, belongs only to the first
  // byte.
  static constexpr uint8_t kAvatarFlag = 1 << 1;  // in UserFlags2

  // connection speed in bits per second; 0 = a local session
  uint16_t BaudRate() const { return U16(kBaudRate); }
  // The field is 16 bits wide, so 57600 fits but 115200 does not: converted to uint16_t it becomes
  // 115200 - 65536 = 49664. A caller with a faster link has to choose a value up to 65535, and not
  // 0, which means a local session.
  void SetBaudRate(uint16_t value) { SetU16(kBaudRate, value); }
  // total calls of the system
  int32_t SystemCalls() const { return S32(kSystemCalls); }
  void SetSystemCalls(int32_t value) { SetS32(kSystemCalls, value); }
  // name of the previous caller of the system
  std::string LastCaller() const { return Text(kLastCaller, 35); }
  void SetLastCaller(std::string_view value) { SetText(kLastCaller, 35, value); }
  // the caller's name; the key into USERON.BBS
  std::string CallerName() const { return Text(kCallerName, 35); }
  // The star options *F and *L split this name at its first space. A name without a space is used
  // whole for both.
  void SetCallerName(std::string_view value) { SetText(kCallerName, 35, value); }
  // the caller's location (city)
  std::string CallerLocation() const { return Text(kCallerLocation, 25); }
  void SetCallerLocation(std::string_view value) { SetText(kCallerLocation, 25, value); }
  std::string CallerAddress1() const { return Text(kCallerAddress1, 50); }
  void SetCallerAddress1(std::string_view value) { SetText(kCallerAddress1, 50, value); }
  std::string CallerAddress2() const { return Text(kCallerAddress2, 50); }
  void SetCallerAddress2(std::string_view value) { SetText(kCallerAddress2, 50, value); }
  std::string CallerAddress3() const { return Text(kCallerAddress3, 50); }
  void SetCallerAddress3(std::string_view value) { SetText(kCallerAddress3, 50, value); }
  // the caller's alias
  std::string CallerHandle() const { return Text(kCallerHandle, 35); }
  void SetCallerHandle(std::string_view value) { SetText(kCallerHandle, 35, value); }
  // the sysop's comment on the caller
  std::string CallerComment() const { return Text(kCallerComment, 80); }
  void SetCallerComment(std::string_view value) { SetText(kCallerComment, 80, value); }
  std::string DataPhone() const { return Text(kDataPhone, 15); }
  void SetDataPhone(std::string_view value) { SetText(kDataPhone, 15, value); }
  std::string VoicePhone() const { return Text(kVoicePhone, 15); }
  void SetVoicePhone(std::string_view value) { SetText(kVoicePhone, 15, value); }
  // HH:MM
  std::string LastCallTime() const { return Text(kLastCallTime, 5); }
  void SetLastCallTime(std::string_view value) { SetText(kLastCallTime, 5, value); }
  // MM-DD-YY
  std::string LastCallDate() const { return Text(kLastCallDate, 8); }
  void SetLastCallDate(std::string_view value) { SetText(kLastCallDate, 8, value); }
  // bit 3 = ANSI graphics
  uint8_t UserFlags1() const { return U8(kUserFlags1); }
  // Replaces the whole byte. To switch ANSI alone, start from the current value: UserFlags1() |
  // kAnsiFlag sets it and UserFlags1() & ~kAnsiFlag clears it, leaving the other seven bits as the
  // BBS had them.
  void SetUserFlags1(uint8_t value) { SetU8(kUserFlags1, value); }
  // bit 1 = AVATAR graphics
  uint8_t UserFlags2() const { return U8(kUserFlags2); }
  void SetUserFlags2(uint8_t value) { SetU8(kUserFlags2, value); }
  // the flag-set bytes A to D
  std::string FlagSets() const { return Bytes(kFlagSets, 4); }
  // Cutting the value to four bytes keeps a longer one from running past 680 into the netmail
  // credit at 681. A shorter value is passed on at its own length, since substr from position 0 is
  // valid even for an empty view.
  void SetFlagSets(std::string_view value) { SetBytes(kFlagSets, value.substr(0, 4)); }
  int32_t NetmailCredit() const { return S32(kNetmailCredit); }
  void SetNetmailCredit(int32_t value) { SetS32(kNetmailCredit, value); }
  uint16_t MessagesPosted() const { return U16(kMessagesPosted); }
  // A 16-bit count, unlike the 32-bit call and file counters around it: adding one to 65535 and
  // passing the result stores 0.
  void SetMessagesPosted(uint16_t value) { SetU16(kMessagesPosted, value); }
  uint16_t SecurityLevel() const { return U16(kSecurityLevel); }
  // Changes the level alone. The time left and the download limit are separate fields and keep
  // their old values; ApplyLimits is the call that brings all of them into line with a new level.
  void SetSecurityLevel(uint16_t value) { SetU16(kSecurityLevel, value); }
  // highest message read
  int32_t HighRead() const { return S32(kHighRead); }
  void SetHighRead(int32_t value) { SetS32(kHighRead, value); }
  // calls of the caller
  int32_t CallerCalls() const { return S32(kCallerCalls); }
  void SetCallerCalls(int32_t value) { SetS32(kCallerCalls, value); }
  int32_t UploadFiles() const { return S32(kUploadFiles); }
  void SetUploadFiles(int32_t value) { SetS32(kUploadFiles, value); }
  int32_t DownloadFiles() const { return S32(kDownloadFiles); }
  void SetDownloadFiles(int32_t value) { SetS32(kDownloadFiles, value); }
  int32_t UploadKilobytes() const { return S32(kUploadKilobytes); }
  void SetUploadKilobytes(int32_t value) { SetS32(kUploadKilobytes, value); }
  int32_t DownloadKilobytes() const { return S32(kDownloadKilobytes); }
  void SetDownloadKilobytes(int32_t value) { SetS32(kDownloadKilobytes, value); }
  int16_t MinutesUsedToday() const { return S16(kMinutesUsedToday); }
  // Signed, unlike the time left, so the largest count it holds is 32767 and a negative value
  // reads back as negative.
  void SetMinutesUsedToday(int16_t value) { SetS16(kMinutesUsedToday, value); }
  // lines per screen page
  uint16_t PageLength() const { return U16(kPageLength); }
  void SetPageLength(uint16_t value) { SetU16(kPageLength, value); }
  uint16_t UserGroup() const { return U16(kUserGroup); }
  void SetUserGroup(uint16_t value) { SetU16(kUserGroup, value); }
  std::string FirstCallDate() const { return Text(kFirstCallDate, 8); }
  void SetFirstCallDate(std::string_view value) { SetText(kFirstCallDate, 8, value); }
  std::string BirthDate() const { return Text(kBirthDate, 8); }
  void SetBirthDate(std::string_view value) { SetText(kBirthDate, 8, value); }
  std::string SubscriptionDate() const { return Text(kSubscriptionDate, 8); }
  void SetSubscriptionDate(std::string_view value) { SetText(kSubscriptionDate, 8, value); }
  uint8_t LanguageNumber() const { return U8(kLanguageNumber); }
  void SetLanguageNumber(uint8_t value) { SetU8(kLanguageNumber, value); }
  // 1 to 4
  uint8_t DateFormat() const { return U8(kDateFormat); }
  void SetDateFormat(uint8_t value) { SetU8(kDateFormat, value); }
  std::string MailForwardTo() const { return Text(kMailForwardTo, 35); }
  void SetMailForwardTo(std::string_view value) { SetText(kMailForwardTo, 35, value); }
  uint16_t MessageArea() const { return U16(kMessageArea); }
  void SetMessageArea(uint16_t value) { SetU16(kMessageArea, value); }
  uint16_t FileArea() const { return U16(kFileArea); }
  void SetFileArea(uint16_t value) { SetU16(kFileArea, value); }
  // default transfer protocol letter
  char ProtocolLetter() const { return static_cast<char>(U8(kProtocolLetter)); }
  // The casts through uint8_t carry the byte over unchanged whether char is signed or not, so a
  // character above 0x7F is not sign-extended on the way.
  void SetProtocolLetter(char value) { SetU8(kProtocolLetter, static_cast<uint8_t>(value)); }
  uint16_t FileGroup() const { return U16(kFileGroup); }
  void SetFileGroup(uint16_t value) { SetU16(kFileGroup, value); }
  // 0 unknown, 1 male, 2 female
  uint8_t Sex() const { return U8(kSex); }
  void SetSex(uint8_t value) { SetU8(kSex, value); }
  uint16_t MessageGroup() const { return U16(kMessageGroup); }
  void SetMessageGroup(uint16_t value) { SetU16(kMessageGroup, value); }
  // 1 = the next scheduled event is active
  uint8_t EventActive() const { return U8(kEventActive); }
  void SetEventActive(uint8_t value) { SetU8(kEventActive, value); }
  // start of the next event, HH:MM
  std::string EventTime() const { return Text(kEventTime, 5); }
  void SetEventTime(std::string_view value) { SetText(kEventTime, 5, value); }
  uint8_t EventExitCode() const { return U8(kEventExitCode); }
  void SetEventExitCode(uint8_t value) { SetU8(kEventExitCode, value); }
  // minutes left in this session
  uint16_t TimeLeft() const { return U16(kTimeLeft); }
  // Unsigned, so time that has run out must be stopped at 0 before it is stored: with 5 minutes
  // left, taking off 6 gives -1, which would be stored as 65535 minutes.
  void SetTimeLeft(uint16_t value) { SetU16(kTimeLeft, value); }
  // the caller's record in the user file
  int16_t UserRecordNumber() const { return S16(kUserRecordNumber); }
  void SetUserRecordNumber(int16_t value) { SetS16(kUserRecordNumber, value); }
  uint16_t SysopPages() const { return U16(kSysopPages); }
  void SetSysopPages(uint16_t value) { SetU16(kSysopPages, value); }
  // kilobytes
  uint16_t DownloadLimitK() const { return U16(kDownloadLimitK); }
  // Has the same 16-bit width as the limits in LIMITS.RA, so a limit from there fits without
  // conversion; 65535 kilobytes is the most it can express.
  void SetDownloadLimitK(uint16_t value) { SetU16(kDownloadLimitK, value); }
  // when the door last wrote the record, HH:MM
  std::string WrittenAt() const { return Text(kWrittenAt, 5); }
  void SetWrittenAt(std::string_view value) { SetText(kWrittenAt, 5, value); }
  // the caller has paged the sysop
  bool WantsChat() const { return U8(kWantsChat) != 0; }
  void SetWantsChat(bool value) {
    // Writes only when the truth value changes. Any nonzero byte counts as true, so a byte of 255
    // stays 255 when true is set again, and only a real change writes 1 or 0. This keeps a byte
    // the BBS wrote in its own form from being altered by a set that changes nothing. The other
    // bool setters below follow the same rule.
    if (WantsChat() != value) SetU8(kWantsChat, value ? 1 : 0);
  }
  bool ErrorFreeLink() const { return U8(kErrorFreeLink) != 0; }
  void SetErrorFreeLink(bool value) {
    if (ErrorFreeLink() != value) SetU8(kErrorFreeLink, value ? 1 : 0);
  }
  // the sysop wants the line next
  bool SysopNextOn() const { return U8(kSysopNextOn) != 0; }
  void SetSysopNextOn(bool value) {
    if (SysopNextOn() != value) SetU8(kSysopNextOn, value ? 1 : 0);
  }
  bool EmsiSession() const { return U8(kEmsiSession) != 0; }
  void SetEmsiSession(bool value) {
    if (EmsiSession() != value) SetU8(kEmsiSession, value ? 1 : 0);
  }
  std::string EmsiRequests() const { return Text(kEmsiRequests, 40); }
  void SetEmsiRequests(std::string_view value) { SetText(kEmsiRequests, 40, value); }
  std::string EmsiSoftware() const { return Text(kEmsiSoftware, 40); }
  void SetEmsiSoftware(std::string_view value) { SetText(kEmsiSoftware, 40, value); }
  // status-line page shown
  uint8_t StatusPage() const { return U8(kStatusPage); }
  // RunExternal uses this to put back the page it saved before turning the status line off, but
  // only in a session without an exit-info file; otherwise the record read after the run supplies
  // the page. It must come before RedrawStatusPage.
  void SetStatusPage(uint8_t value) { SetU8(kStatusPage, value); }
  // the caller uses RIP graphics
  bool RipMode() const { return U8(kRipMode) != 0; }
  void SetRipMode(bool value) {
    if (RipMode() != value) SetU8(kRipMode, value ? 1 : 0);
  }
};

// The record in memory for the whole session (zeros until it is read).
ExitInfoRecord& ExitInfo();

}  // namespace quelm
