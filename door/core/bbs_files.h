// The BBS's message-base and group files that control codes read: the
// message base's summary record, the user file (only its size counts), and
// the file and message group files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/core/record.h"

namespace quelm {

inline constexpr std::string_view kMessageInfoFile = "MsgInfo.Bbs";
inline constexpr std::string_view kUserFile = "Users.Bbs";
inline constexpr std::string_view kFileGroupFile = "FGROUPS.RA";
inline constexpr std::string_view kMessageGroupFile = "MGROUPS.RA";

// One user of the user file; the codes only count them.
constexpr int64_t kUserRecordSize = 1016;

// The first record of the message base's summary file.
class MessageInfoRecord : public ByteImage<6> {
 public:
  static constexpr size_t kLowestMessage = 0;
  static constexpr size_t kHighestMessage = 2;
  static constexpr size_t kMessageCount = 4;

  uint16_t LowestMessage() const { return U16(kLowestMessage); }
  void SetLowestMessage(uint16_t value) { SetU16(kLowestMessage, value); }
  uint16_t HighestMessage() const { return U16(kHighestMessage); }
  void SetHighestMessage(uint16_t value) { SetU16(kHighestMessage, value); }
  uint16_t MessageCount() const { return U16(kMessageCount); }
  void SetMessageCount(uint16_t value) { SetU16(kMessageCount, value); }
};

// One record of FGROUPS.RA or MGROUPS.RA; record n is group n.
class GroupRecord : public ByteImage<153> {
 public:
  static constexpr size_t kName = 2;
  // The name may take the rest of the record.
  static constexpr size_t kNameCapacity = kSize - kName - 1;

  std::string Name() const { return Text(kName, kNameCapacity); }
  void SetName(std::string_view value) { SetText(kName, kNameCapacity, value); }
};

}  // namespace quelm
