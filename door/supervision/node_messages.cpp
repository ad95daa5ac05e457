#include "door/supervision/node_messages.h"

#include <array>
#include <optional>

#include "door/core/door_log.h"
#include "door/core/door_state.h"
#include "door/core/ra_config.h"
#include "door/core/record_file.h"
#include "door/core/utilities.h"
#include "door/terminal/key_input.h"
#include "door/terminal/output_device.h"
#include "door/terminal/screen.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/key_codes.h"

namespace quelm {

namespace {

namespace file_mode = platform::file_mode;

constexpr char kWaitForEnter = '\x01';
// A DOS text file may end with Ctrl-Z; nothing after it is text.
constexpr char kEndOfText = static_cast<char>(platform::ascii::kSubstitute);
// A message line is a CountedString: the rest of a longer line is lost.
constexpr size_t kMaxLineLength = 255;
// A message is a few lines: one disk sector's read usually takes it whole.
constexpr size_t kReadBlock = 512;
// Far more than any message a user types; a bigger file is another user's
// way of keeping this caller from the door, and the rest of it is dropped.
constexpr int64_t kMaxMessageBytes = 64 * 1024;
// The delete waits for a writer that holds the file, as the log does for
// another node's entry: tries over a second, then the file is left for the
// next clear.
constexpr int kDeleteLockAttempts = 100;
constexpr int kDeleteRetryMilliseconds = 10;
// Write access without a sharing lock: the exclusive lock is taken apart,
// so that a file the door may not write is told from one a writer holds.
constexpr uint8_t kWriteDenyNone = 0x41;

// Shows one line: the text between the Ctrl-A marks is the other user's and
// goes out as caller text; each mark waits for Enter.
void ShowLine(std::string_view line) {
  for (;;) {
    const size_t mark = line.find(kWaitForEnter);
    WriteCallerText(line.substr(0, mark));
    if (mark == std::string_view::npos) break;
    while (WaitForKeyIn("\r") != '\r') {
    }
    line.remove_prefix(mark + 1);
  }
  WriteLine();
}

// Cuts a message into lines as its bytes come, in as many pieces as they
// come: a line a writer was still writing at one read is shown whole once
// the rest of it is read.
class MessageLines {
 public:
  void Feed(std::string_view bytes) {
    for (const char c : bytes) {
      if (ended_) return;
      if (c == kEndOfText) {
        Finish();
        ended_ = true;
        return;
      }
      if (c == '\n' && after_carriage_return_) {
        after_carriage_return_ = false;
        continue;
      }
      after_carriage_return_ = c == '\r';
      if (c == '\r' || c == '\n') {
        ShowLine(line_);
        line_.clear();
        continue;
      }
      if (line_.size() < kMaxLineLength) line_.push_back(c);
    }
  }
  // Shows the line begun: the message is complete.
  void Finish() {
    if (!line_.empty()) ShowLine(line_);
    line_.clear();
  }
  bool ended() const { return ended_; }

 private:
  std::string line_;
  bool after_carriage_return_ = false;
  bool ended_ = false;
};

// How far one message file has been shown.
struct MessageProgress {
  platform::FileIdentity file;
  int64_t taken = 0;  // bytes of the file shown or dropped
  bool cut_logged = false;
  MessageLines lines;
};

struct NodeMessageState {
  // The clear after a message calls here again; so may a clear made while
  // the message is shown (a sysop key during its pause). Neither shows it
  // a second time.
  bool showing = false;
  bool removal_logged = false;
  bool removal_failure_logged = false;
  // A message whose writer held it past the delete's wait: the next clear
  // goes on from there.
  std::optional<MessageProgress> left;
};

NodeMessageState& State() {
  static NodeMessageState state;
  return state;
}

std::string ShownPath(const std::string& path) { return platform::HostPath(path).value_or(path); }

// Adds to bytes what the open message holds from where it stands to its
// end, at most up to the message's limit; the rest of a message past the
// limit is dropped, with one log line.
void TakeMessageBytes(platform::DosFile& file, const std::string& path, MessageProgress& progress, std::string& bytes) {
  std::array<char, kReadBlock> block{};
  while (!progress.lines.ended()) {
    const int64_t room = kMaxMessageBytes - progress.taken;
    if (room <= 0) {
      size_t count = 0;
      if (!progress.cut_logged && file.Read(block.data(), 1, &count) == platform::kNoError && count > 0) {
        WriteLogLine(ShownPath(path) + ": only the first " + NumberText(kMaxMessageBytes) +
                     " bytes of the message are shown.");
        progress.cut_logged = true;
      }
      return;
    }
    size_t count = 0;
    const size_t wanted = static_cast<size_t>(std::min<int64_t>(room, kReadBlock));
    if (file.Read(block.data(), wanted, &count) != platform::kNoError || count == 0) return;
    progress.taken += static_cast<int64_t>(count);
    bytes.append(block.data(), count);
  }
}

// What another user left at the message's name that is not a message (a
// link, a FIFO, a device) is never opened through; it is removed.
void RemoveWhatIsNoMessage(const std::string& path) {
  const platform::FileKind kind = platform::EntryIdentity(path).kind;
  if (kind == platform::FileKind::kMissing || kind == platform::FileKind::kRegular ||
      kind == platform::FileKind::kDirectory) {
    return;
  }
  NodeMessageState& state = State();
  const int error = platform::DeleteFile(path);
  if (error == platform::kNoError || error == platform::kFileNotFound) {
    if (!state.removal_logged) {
      WriteLogLine(ShownPath(path) + " is a link or not a regular file: removed, not shown.");
      state.removal_logged = true;
    }
  } else if (!state.removal_failure_logged) {
    WriteLogLine(ShownPath(path) + " is a link or not a regular file and cannot be removed: ignored.");
    state.removal_failure_logged = true;
  }
}

enum class DeleteEnd { kDeleted, kLeft };

// Deletes the message under the exclusive lock, so that no writer appends
// to it between the last read and the delete; what a writer added since
// the first read is read under the lock (and shown after it, so that a
// pause in it does not hold the writers out). A writer that holds the file
// past the wait leaves it for the next clear.
DeleteEnd DeleteUnderLock(platform::DosFile& file, const std::string& path, MessageProgress& progress) {
  platform::DosFile holder;
  const int open_error = holder.OpenWithoutFollowing(path, kWriteDenyNone);
  bool ours = false;
  if (open_error == platform::kNoError) {
    int lock_error = platform::kLockViolation;
    for (int attempt = 0; attempt < kDeleteLockAttempts && lock_error == platform::kLockViolation; ++attempt) {
      if (attempt > 0) platform::SleepMilliseconds(kDeleteRetryMilliseconds);
      lock_error = holder.TryLockExclusive();
    }
    if (lock_error == platform::kLockViolation) return DeleteEnd::kLeft;
    // A new file at the name is another message, shown at the next clear.
    ours = platform::OpenFileIdentity(holder).SameFileAs(progress.file);
  } else if (open_error != platform::kFileNotFound) {
    // The door cannot lock a file it may not write: the most it can do is
    // read the rest and delete the file without the lock.
    ours = platform::EntryIdentity(path).SameFileAs(progress.file);
  }
  std::string rest;
  TakeMessageBytes(file, path, progress, rest);
  if (ours) platform::DeleteFile(path);
  holder = platform::DosFile();
  progress.lines.Feed(rest);
  return DeleteEnd::kDeleted;
}

}  // namespace

std::string NodeMessagePath() {
  const std::string configured = ConfigImage().NodeMessageDirectory();
  const std::string directory = Trim(configured).empty() ? DoorSettings().SystemDir : CompleteDirectory(configured);
  return directory + "NODE" + NumberText(DoorSettings().NodeNumber) + ".RA";
}

void ShowNodeMessages() {
  NodeMessageState& state = State();
  if (state.showing || ConfigImage().MultiLine() == 0) return;
  const std::string path = NodeMessagePath();
  // What is there is looked at before it is opened, so that a device (whose
  // open may act) is not even opened; the open file is looked at again.
  const platform::FileKind kind = platform::EntryIdentity(path).kind;
  if (kind == platform::FileKind::kMissing) return;
  platform::DosFile file;
  if (kind != platform::FileKind::kRegular ||
      file.OpenWithoutFollowing(path, file_mode::kReadDenyNone) != platform::kNoError) {
    RemoveWhatIsNoMessage(path);
    return;
  }
  // Several nodes may share one broadcast file through hard links, so a
  // file with more than one name is a message as well.
  const platform::FileIdentity identity = platform::OpenFileIdentity(file);
  if (identity.kind != platform::FileKind::kRegular) {
    file.Close();
    RemoveWhatIsNoMessage(path);
    return;
  }
  state.showing = true;
  struct ShowingEnd {
    ~ShowingEnd() { State().showing = false; }
  } end;
  MessageProgress progress;
  if (state.left && state.left->file.SameFileAs(identity)) progress = std::move(*state.left);
  progress.file = identity;
  state.left.reset();
  if (progress.taken > 0) file.Seek(progress.taken);
  std::string bytes;
  TakeMessageBytes(file, path, progress, bytes);
  progress.lines.Feed(bytes);
  if (DeleteUnderLock(file, path, progress) == DeleteEnd::kLeft) {
    state.left = std::move(progress);
  } else {
    progress.lines.Finish();
  }
  file.Close();
  ClearScreen();
}

void ResetNodeMessages() { State() = NodeMessageState{}; }

}  // namespace quelm
