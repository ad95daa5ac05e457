// A small text file that every node of the BBS shares (a wall of
// one-liners, a high-score list, the last callers): read at any time, and
// replaced under its lock so that two nodes changing it at the same moment
// both keep their change. Needs C++20.
//
// The file NAME.EXT has its lock NAME.LCK and its new file NAME.NEW beside
// it (or the names SharedFileOptions gives). A symbolic link at the file's name is followed (door folders may
// share one file so): the lock and the new file lie beside the file it
// leads to. A save writes NAME.NEW and puts it in the file's place in one
// step, so a reader sees the old file or the new one and a crash leaves
// the old one whole. A file with more than one name (hard links), or one in
// a folder the door may not write, is rewritten in place under a lock on
// itself instead, which a crash in the middle can tear.
//
// A lock another node holds longer than a save could take (30 seconds)
// ends the door with a run-time error, and so does a lock file that is a
// link or a second name of another file, and a shared file that is a FIFO
// or a device. What failed is named in the BBS's log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quelm::door {

struct SharedFileOptions {
  // How the log names the file in its failures ("the high scores": "... is a
  // FIFO: the high scores is not used.").
  std::string noun = "the file";
  // Reading stops as soon as this says the bytes read so far hold all the
  // door uses of the file; empty: the whole file is read.
  std::function<bool(std::string_view bytes)> holds_enough;
  // At most this much of the file is read, so a huge file cannot eat memory.
  size_t max_bytes = size_t{1} << 20;
  // The pause between tries of a lock another node holds; empty: DoorDelay,
  // which keeps the session going. A program with no session gives its own.
  std::function<void(uint16_t milliseconds)> lock_pause;
  // Where the section's log lines go; empty: LogLine.
  std::function<void(std::string_view line)> log;
  // The names of the lock and the new file; empty: NAME.LCK and NAME.NEW
  // after the path's name. Programs that share one file under several
  // names give the same names here, so that they take the same lock.
  std::string lock_name;
  std::string new_file_name;
};

// The DOS path of a file in the door's data folder (QUELM_DATA, else the
// folder the door was built for, else the door's own folder).
std::string DataFilePath(std::string_view name);

class SharedFile {
 public:
  // A change: given the file's bytes as they are under the lock (empty when
  // there is no file), the new bytes, or none to leave the file as it is.
  using Change = std::function<std::optional<std::string>(std::string_view bytes)>;

  // The file at a DOS path (DataFilePath for one in the data folder).
  explicit SharedFile(std::string dos_path, SharedFileOptions options = {});

  const std::string& Path() const { return path_; }
  // The file's bytes as they are now (as far as holds_enough needs); none
  // when there is no file.
  std::optional<std::string> Read() const;
  // Creates the file empty, under its lock, unless it is there.
  void CreateIfMissing() const;
  // Reads the file again under its lock, hands it to the change and saves
  // what the change gives. True when the file was saved.
  bool Replace(const Change& change) const;

 private:
  std::string path_;
  SharedFileOptions options_;
};

}  // namespace quelm::door
