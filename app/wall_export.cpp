#include "app/wall_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/wall_file.h"
#include "quelm/door.h"

namespace quelm::wall_page {

namespace {

// Where the wall screen draws its lines: line 1 on row 9, from column 3.
constexpr int kFirstLineRow = 9;
constexpr int kLineColumn = 3;

// The sixteen PC colours, held in place: a table of pointers would be
// relocated, and so written, in every door at its start.
constexpr char kPcColours[16][8] = {"#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa",
                                    "#aa5500", "#aaaaaa", "#555555", "#5555ff", "#55ff55", "#55ffff",
                                    "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};

ShownRow ReadRow(int row) {
  door::ScreenRow shown = door::ReadScreenRow(row);
  return {std::move(shown.characters), std::move(shown.attributes)};
}

bool Blank(const ShownRow& row, size_t at) {
  const auto character = static_cast<uint8_t>(row.characters[at]);
  return (character == ' ' || character == 0) && (static_cast<uint8_t>(row.attributes[at]) & 0x70) == 0;
}

// The cells from the first to the last that is not blank.
std::pair<size_t, size_t> Inked(const ShownRow& row) {
  size_t first = 0, last = row.characters.size();
  while (first < last && Blank(row, first)) ++first;
  while (last > first && Blank(row, last - 1)) --last;
  return {first, last};
}

std::string HtmlEscaped(std::string_view utf8) {
  std::string escaped;
  for (const char c : utf8) {
    switch (c) {
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '&': escaped += "&amp;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// A cell's glyph as UTF-8: the PC's glyph for every byte, so that no
// control character can come out of a cell.
std::string_view Glyph(char character) { return door::Cp437Glyph(static_cast<uint8_t>(character)); }

std::string JsonString(std::string_view utf8) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string quoted = "\"";
  for (const char c : utf8) {
    const auto byte = static_cast<uint8_t>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      quoted += std::string("\\u00") + kDigits[byte >> 4] + kDigits[byte & 0xF];
    } else if (c == '<' || c == '>' || c == '&') {
      // Safe to put inside a page's markup as it is.
      quoted += std::string("\\u00") + kDigits[byte >> 4] + kDigits[byte & 0xF];
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// The stored line as UTF-8: its bytes 128 to 255 as their glyphs, every
// other byte as it is (a JSON string escapes the control bytes).
std::string RawUtf8(std::string_view cp437) {
  std::string utf8;
  for (const char c : cp437) {
    if (static_cast<uint8_t>(c) < 0x80) {
      utf8 += c;
    } else {
      utf8 += Glyph(c);
    }
  }
  return utf8;
}

std::string WithoutControls(std::string_view utf8) {
  std::string kept(utf8);
  std::erase_if(kept, [](char c) { return static_cast<uint8_t>(c) < 0x20 || static_cast<uint8_t>(c) == 0x7F; });
  return kept;
}

std::string AnsiAttribute(uint8_t attribute) {
  static constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  std::string sequence = "\x1b[0";
  if (attribute & 0x08) sequence += ";1";
  if (attribute & 0x80) sequence += ";5";
  sequence += ";3" + std::to_string(kAnsiOfPc[attribute & 7]);
  sequence += ";4" + std::to_string(kAnsiOfPc[(attribute >> 4) & 7]);
  return sequence + "m";
}

}  // namespace

std::vector<ShownLine> DrawWall(std::string_view bytes) {
  ResetWallLines();
  ParseWall(bytes);
  const WallLinesState wall = WallLines();
  const std::vector<std::string_view> raw = WallFileLines(bytes);
  std::vector<ShownLine> lines;
  door::DrawOffScreen([&] {
    for (int slot = 0; slot < wall.count; ++slot) {
      // As the wall screen: an empty text hides itself and what follows.
      if (wall.text[slot].empty()) break;
      door::MoveCursor(kLineColumn, kFirstLineRow + slot);
      const auto colour = static_cast<uint8_t>(wall.colour[slot] & 0xFF);
      door::SetTextColour(colour);
      door::WriteCallerText("`c:" + wall.text[slot]);
      lines.push_back({std::string(raw[static_cast<size_t>(slot)]), wall.colour[slot], {}});
    }
    // Read after all are drawn: a line that moves the cursor draws where
    // the caller sees it, over another's row too.
    for (size_t i = 0; i < lines.size(); ++i) lines[i].row = ReadRow(kFirstLineRow + static_cast<int>(i));
  });
  return lines;
}

std::string RowText(const ShownRow& row) {
  const auto [first, last] = Inked(row);
  std::string text;
  for (size_t i = first; i < last; ++i) text += Glyph(row.characters[i]);
  return text;
}

std::string WallHtml(const std::vector<ShownLine>& lines, std::string_view title) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      // Nothing but the page's own style: no script runs, nothing is fetched.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
      "<title>" +
      HtmlEscaped(WithoutControls(title)) +
      "</title>\n<style>\n"
      "body { background: #000000; color: #aaaaaa; margin: 1em; }\n"
      "div.wall { font-family: \"DejaVu Sans Mono\", \"Liberation Mono\", monospace; font-size: 16px; }\n"
      "div.line { white-space: pre; height: 20px; line-height: 20px; }\n";
  for (int colour = 0; colour < 16; ++colour) {
    page += ".f" + std::to_string(colour) + " { color: " + kPcColours[colour] + "; }\n";
  }
  for (int colour = 0; colour < 8; ++colour) {
    page += ".b" + std::to_string(colour) + " { background: " + kPcColours[colour] + "; }\n";
  }
  page += "</style>\n</head>\n<body>\n<div class=\"wall\">\n";
  for (const ShownLine& line : lines) {
    // From the row's first column, so that a centred line stays centred.
    const size_t last = Inked(line.row).second;
    page += "<div class=\"line\">";
    for (size_t at = 0; at < last;) {
      const auto attribute = static_cast<uint8_t>(line.row.attributes[at]);
      size_t end = at;
      std::string text;
      while (end < last && static_cast<uint8_t>(line.row.attributes[end]) == attribute) {
        text += Glyph(line.row.characters[end++]);
      }
      page += "<span class=\"f" + std::to_string(attribute & 0x0F) + " b" + std::to_string((attribute >> 4) & 7) +
              "\">" + HtmlEscaped(text) + "</span>";
      at = end;
    }
    page += "</div>\n";
  }
  page += "</div>\n</body>\n</html>\n";
  return page;
}

std::string WallJson(const std::vector<ShownLine>& lines) {
  std::string json = "[";
  for (size_t i = 0; i < lines.size(); ++i) {
    json += i == 0 ? "\n" : ",\n";
    json += "  {\"colour\": " + std::to_string(lines[i].colour) + ", \"text\": " + JsonString(RowText(lines[i].row)) +
            ", \"raw\": " + JsonString(RawUtf8(lines[i].raw)) + "}";
  }
  return json + (lines.empty() ? "]\n" : "\n]\n");
}

std::string WallAnsi(const std::vector<ShownLine>& lines) {
  std::string ansi;
  for (const ShownLine& line : lines) {
    const auto [first, last] = Inked(line.row);
    int current = -1;
    for (size_t at = 0; at < last; ++at) {
      const auto attribute = static_cast<uint8_t>(at < first ? 0x07 : line.row.attributes[at]);
      if (attribute != current) {
        ansi += AnsiAttribute(attribute);
        current = attribute;
      }
      // A cell's control byte would act on the other BBS's caller: its
      // place is kept with a space.
      const auto character = static_cast<uint8_t>(at < first ? ' ' : line.row.characters[at]);
      ansi += character < 0x20 || character == 0x7F ? ' ' : static_cast<char>(character);
    }
    ansi += "\x1b[0m\r\n";
  }
  return ansi;
}

namespace {

// Gives a file just made the owner, group and mode of the one at path (if
// it is a regular file), so that the door as the BBS's user and the tool as
// root keep writing the same page. What the system refuses (another owner,
// for an unprivileged process) stays as made.
void KeepOwnerAndMode(int file, const std::string& path) {
  struct stat model {};
  if (stat(path.c_str(), &model) != 0 || !S_ISREG(model.st_mode)) return;
  if (fchown(file, model.st_uid, model.st_gid) != 0) {
    [[maybe_unused]] const int group_kept = fchown(file, static_cast<uid_t>(-1), model.st_gid);
  }
  [[maybe_unused]] const int mode_kept = fchmod(file, model.st_mode & 07777);
}

}  // namespace

std::string ReplaceFile(const std::string& path, std::string_view bytes) {
  const std::string new_path = path + ".new";
  const auto failed = [&new_path](const std::string& what) {
    const std::string reason = what + ": " + std::strerror(errno);
    unlink(new_path.c_str());
    return reason;
  };
  // Whatever stands at the new file's name (left by a crash, or a planted
  // link) is removed, never written through.
  if (unlink(new_path.c_str()) != 0 && errno != ENOENT) return new_path + ": " + std::strerror(errno);
  const int file = open(new_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (file < 0) return new_path + ": " + std::strerror(errno);
  KeepOwnerAndMode(file, path);
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(file, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(file);
      return failed(new_path);
    }
    written += static_cast<size_t>(n);
  }
  if (fsync(file) != 0) {
    close(file);
    return failed(new_path);
  }
  if (close(file) != 0) return failed(new_path);
  if (rename(new_path.c_str(), path.c_str()) != 0) return failed(path);
  return {};
}

namespace {

// Another save writes the page in far less; past this the lock's holder is
// stuck and this page is left to the next save.
constexpr int kPageLockTries = 50;
constexpr auto kPageLockRetry = std::chrono::milliseconds(100);

std::string Reason(const std::string& what) { return what + ": " + std::strerror(errno); }

// In the child: the page written, or why not.
std::string WritePage(const std::string& page_path) {
  const std::string lock_path = page_path + ".lck";
  // A planted link at the lock's name is refused, never followed.
  const int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (lock < 0) return Reason(lock_path);
  // The lock's owner and mode follow the page's, as the page's own do.
  KeepOwnerAndMode(lock, page_path);
  struct flock region {};
  region.l_type = F_WRLCK;
  region.l_whence = SEEK_SET;
  int tries = 0;
  while (fcntl(lock, F_OFD_SETLK, &region) != 0) {
    if ((errno != EAGAIN && errno != EACCES) || ++tries >= kPageLockTries) {
      const std::string reason = Reason(lock_path);
      close(lock);
      return reason;
    }
    std::this_thread::sleep_for(kPageLockRetry);
  }
  // The wall as it is now that the save is done: a later save's page is
  // never overwritten by an older wall.
  const std::optional<std::string> bytes = ReadWallBytes();
  std::string failure = ReplaceFile(page_path, WallHtml(DrawWall(bytes.value_or("")), "Quelm"));
  close(lock);
  return failure;
}

}  // namespace

std::string UpdateWallPage() {
  const char* const page = std::getenv(std::string(kWallPageVariable).c_str());
  if (page == nullptr || *page == '\0') return {};
  door::ChildWork child;
  const std::string page_path = page;
  child.work = [&page_path] { return WritePage(page_path); };
  child.name = "a child process";
  child.if_ended = "the wall could not be read";
  child.if_failed = "the page could not be made";
  const std::string failure = door::RunInChildProcess(child);
  if (failure.empty()) return {};
  return "The wall page " + page_path + " is not written: " + failure;
}

}  // namespace quelm::wall_page
