/*
 * Turns a command line into one action on the wall file and gathers what to print in two strings.
 * Run splits off --wall and the verb, hooks its own pause and log into the shared wall code, has
 * FindWall set the path, then hands the rest to RunVerb. The verbs that change the wall rebuild
 * the global WallLines() state inside a ChangeWallFile callback, or leave that to
 * AddLineToWallFile; the reading verbs go through ReadWallBytes. DescribeWall judges raw lines for
 * both list and check, and ShownText makes stored bytes printable. The path, hooks and line state
 * are global, so FindWall has to come before any verb.
 */
#include "tools/wall.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>

#include "app/wall_file.h"
#include "door/core/data_folder.h"
#include "door/core/door_state.h"
#include "door/core/utilities.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/dos_files.h"
#include "platform/runtime.h"
#include "app/wall_export.h"

namespace quelm::wall_tool {

namespace {

namespace fs = std::filesystem;
using wall_page::ShownLine;

// A caller's line holds at most this many characters, as the door's prompt.
constexpr size_t kMostAddedCharacters = 72;
// The range add accepts and check measures against; anything outside it counts as odd.
constexpr int kLowestColour = 1, kHighestColour = 14;
// What check --fix gives a line whose colour the door would show oddly.
constexpr int kFixedColour = 7;

// Fills from the right, one hex digit per four bits, keeping leading zeros: Hex(0x7F, 2) writes F,
// shifts, then writes 7. Digits beyond the given width are dropped, so the caller picks a width
// that fits the value.
std::string Hex(uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = kDigits[value & 0xF];
  return text;
}

// Takes an unsigned byte on purpose: a signed char from 0x80 up would be negative and pass the
// "below 0x20" test.
bool IsControlByte(uint8_t byte) { return byte < 0x20 || byte == 0x7F; }

// The ANSI colour of a PC colour (0 to 15) for the sysop's terminal.
std::string TerminalColour(int colour) {
  // PC colours have blue in bit 0 and red in bit 2, ANSI the reverse, so the table swaps those
  // bits. Colour 12 is 8 + 4: base 90 plus entry 4, which is 1, gives 91, bright red.
  static constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  const int base = colour >= 8 ? 90 : 30;
  return "\x1b[0;" + std::to_string(base + kAnsiOfPc[colour & 7]) + "m";
}

// For messages only: a path with no host form is still named, in its DOS form.
std::string HostName(const std::string& dos_path) { return platform::HostPath(dos_path).value_or(dos_path); }

// One listed line: its number, a mark when the door shows it oddly, the
// line as stored (in its colour on a terminal) and what is odd about it.
std::string ListedLine(int number, const WallFileLine& line, bool colour) {
  std::string listed = (number < 10 ? " " : "") + std::to_string(number) + (line.oddities.empty() ? "  " : " !") + " ";
  // Colour 15 is odd for the wall but still has a terminal colour; a line without a prefix, or
  // with a number outside 1 to 15, is listed uncoloured.
  const bool coloured = colour && line.prefixed && line.colour >= 1 && line.colour <= 15;
  if (coloured) listed += TerminalColour(line.colour);
  listed += ShownText(line.raw);
  if (coloured) listed += "\x1b[0m";
  for (size_t i = 0; i < line.oddities.size(); ++i) listed += (i == 0 ? "   <- " : "; ") + line.oddities[i];
  return listed + "\n";
}

// Holds references to Run's arguments, so it must not outlive that call. Messages collect in err
// and results in out; nothing is printed here.
struct Context {
  const Surroundings& surroundings;
  std::string& out;
  std::string& err;
  void Say(std::string_view text) { err += "quelm-wall: " + std::string(text) + "\n"; }
};

// For a command line of the wrong shape: the reason is followed by the whole usage text.
int UsageError(Context& context, std::string_view why) {
  context.Say(why);
  context.err += Usage();
  return 2;
}

// A value on the command line that cannot be taken: said alone.
int Refusal(Context& context, std::string_view why) {
  context.Say(why);
  return 2;
}

// Takes the whole text or nothing: from_chars stops at the first character it cannot use, so "3x"
// fails the end test, and a number too large for int comes back as an error. "-3" does pass, which
// is why the callers check the range themselves.
std::optional<int> StrictNumber(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Serves both list and check; only_odd makes it check, which filters the lines, allows --fix and
// can return 1.
int List(Context& context, const std::vector<std::string>& options, bool only_odd) {
  bool plain = !context.surroundings.terminal;
  bool fix = false;
  for (const std::string& option : options) {
    if (option == "--plain") {
      plain = true;
    } else if (only_odd && option == "--fix") {
      fix = true;
    } else {
      return UsageError(context, "unknown option " + option);
    }
  }
  // The fix is worked out from the bytes ChangeWallFile hands over, not from an earlier read, so a
  // line added by a node in between is not lost.
  if (fix) {
    std::string fixed;
    ChangeWallFile([&fixed](std::string_view bytes) {
      ResetWallLines();
      WallLinesState& wall = WallLines();
      const std::vector<WallFileLine> lines = DescribeWall(bytes);
      for (const WallFileLine& line : lines) {
        int colour = line.colour;
        std::string text = line.text;
        if (!line.oddities.empty()) {
          // A usable colour is kept even when the line is odd for its length; otherwise 7 takes
          // its place, so "15:hi" becomes "7:hi".
          if (!line.prefixed || colour < kLowestColour || colour > kHighestColour) colour = kFixedColour;
          // Cut so that the new line as a whole is what the door keeps.
          const size_t room = kWallLineLength - (std::to_string(colour).size() + 1);
          // The prefix counts towards the line's length: "7:" leaves kWallLineLength - 2
          // characters for the text and "12:" leaves kWallLineLength - 3.
          if (text.size() > room) text.resize(room);
          fixed +=
              "fixed " + std::to_string(wall.count + 1) + ": " + ShownText(std::to_string(colour) + ":" + text) + "\n";
        }
        // Lines without oddities are copied too, since the state was reset and has to hold the
        // whole wall again.
        wall.text[wall.count] = text;
        wall.colour[wall.count] = static_cast<int16_t>(colour);
        ++wall.count;
      }
      // Tells ChangeWallFile whether anything changed; a wall with no odd line reports false.
      return !fixed.empty();
    });
    context.out += fixed;
    return 0;
  }
  const std::optional<std::string> bytes = ReadWallBytes();
  // A missing wall is not a failure: it is mentioned on the error output and the exit code stays
  // 0.
  if (!bytes) {
    context.Say(HostName(WallPath()) + ": no wall yet");
    return 0;
  }
  const std::vector<WallFileLine> lines = DescribeWall(*bytes);
  int odd = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].oddities.empty()) ++odd;
    // The number is the line's place in the file even when check skips others, so it can be given
    // to delete as it stands.
    if (!only_odd || !lines[i].oddities.empty()) context.out += ListedLine(static_cast<int>(i + 1), lines[i], !plain);
  }
  return only_odd && odd > 0 ? 1 : 0;
}

int Delete(Context& context, const std::vector<std::string>& arguments) {
  std::set<int> numbers;
  std::optional<std::string> expect;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--expect") {
      if (i + 1 >= arguments.size()) return UsageError(context, "--expect needs a TEXT");
      expect = arguments[++i];
      continue;
    }
    const std::optional<int> number = StrictNumber(arguments[i]);
    if (!number || *number < 1 || *number > kWallSize) {
      return Refusal(context, "a line number is 1 to 12, not " + arguments[i]);
    }
    // The set drops repeated numbers and keeps them sorted, so its last element is the highest one
    // asked for.
    numbers.insert(*number);
  }
  if (numbers.empty()) return UsageError(context, "delete needs the numbers of the lines");
  int status = 0;
  std::string removed;
  ChangeWallFile([&](std::string_view bytes) {
    // The report starts afresh with each call of the callback, so it describes one pass over the
    // wall only.
    removed.clear();
    ResetWallLines();
    ParseWall(bytes);
    // A copy, not a reference: the loop below packs the kept lines into the same global state it
    // would otherwise be reading.
    const WallLinesState old = WallLines();
    // One number past the end refuses the whole request before any line is touched, so a delete by
    // an outdated listing does not go half through.
    if (*numbers.rbegin() > old.count) {
      context.Say(HostName(WallPath()) + ": no line " + std::to_string(*numbers.rbegin()) + ", the wall has " +
                  std::to_string(old.count) + ": nothing deleted");
      status = 1;
      return false;
    }
    WallLinesState& wall = WallLines();
    // Kept lines move down to close the gaps. Deleting 2 and 4 of five lines puts old slots 0, 2
    // and 4 into slots 0, 1 and 2; the numbers tested are still the old ones.
    wall.count = 0;
    for (int slot = 0; slot < old.count; ++slot) {
      const int number = slot + 1;
      bool remove = numbers.contains(number);
      const std::string shown = ShownText(old.text[slot]);
      // Compared with the line as list shows it, in UTF-8 with control bytes as \xNN, but without
      // the colour prefix. A mismatch keeps that line and sets exit code 1, while the other lines
      // can still go.
      if (remove && expect && shown.find(*expect) == std::string::npos) {
        context.Say("line " + std::to_string(number) + " no longer holds \"" + *expect + "\": kept");
        status = 1;
        remove = false;
      }
      if (remove) {
        removed += "deleted " + std::to_string(number) + ": " + std::to_string(old.colour[slot]) + ":" + shown + "\n";
        continue;
      }
      wall.text[wall.count] = old.text[slot];
      wall.colour[wall.count] = old.colour[slot];
      ++wall.count;
    }
    return !removed.empty();
  });
  // Added only after ChangeWallFile has returned, so a change that ends in an exception is not
  // reported as done.
  context.out += removed;
  return status;
}

int Clear(Context& context, const std::vector<std::string>& arguments) {
  if (!arguments.empty()) return UsageError(context, "clear takes nothing more");
  int cleared = 0;
  ChangeWallFile([&cleared](std::string_view bytes) {
    ResetWallLines();
    // Parsed only to count the lines for the report; the second reset then leaves an empty wall as
    // the new state.
    ParseWall(bytes);
    cleared = WallLines().count;
    ResetWallLines();
    return cleared > 0;
  });
  context.out += "cleared " + std::to_string(cleared) + (cleared == 1 ? " line\n" : " lines\n");
  return 0;
}

int Add(Context& context, const std::vector<std::string>& arguments) {
  if (arguments.size() < 2) return UsageError(context, "add needs a COLOUR and a TEXT");
  const std::optional<int> colour = StrictNumber(arguments[0]);
  if (!colour || *colour < kLowestColour || *colour > kHighestColour) {
    return Refusal(context, "a colour is 1 to 14, not " + arguments[0]);
  }
  std::string utf8 = arguments[1];
  // The remaining words are joined with single spaces, so TEXT needs no quotes unless its own
  // spacing matters.
  for (size_t i = 2; i < arguments.size(); ++i) utf8 += " " + arguments[i];
  const Cp437Text text = Cp437FromUtf8(utf8);
  if (!text.refusal.empty()) return Refusal(context, "TEXT refused: " + text.refusal);
  if (text.bytes.empty()) return Refusal(context, "TEXT is empty: an empty line hides the lines after it");
  // Measured after conversion, where each character is one byte: an accented letter counts once,
  // though it takes two bytes in UTF-8.
  if (text.bytes.size() > kMostAddedCharacters) {
    return Refusal(context, "TEXT has " + std::to_string(text.bytes.size()) + " characters; a wall line holds " +
                                std::to_string(kMostAddedCharacters));
  }
  // The caller's own way: the wall as it is under the lock, scrolled at twelve.
  ResetWallLines();
  AddLineToWallFile(text.bytes, static_cast<int16_t>(*colour));
  // The count is read after the add, so it gives the place of the line just put at the end.
  context.out += "added " + std::to_string(WallLines().count) + ": " + std::to_string(*colour) + ":" +
                 ShownText(text.bytes) + "\n";
  return 0;
}

// Sets the wall the verbs work on; false (with the reason said) when none
// can be found.
bool FindWall(Context& context, const std::optional<std::string>& wall_argument) {
  // PATH may be the file or its folder. If it cannot be made absolute it is used as given.
  if (wall_argument) {
    std::error_code error;
    fs::path path = fs::absolute(*wall_argument, error);
    if (error) path = *wall_argument;
    if (fs::is_directory(path, error)) path /= "QUELM.DAT";
    UseWallPath(platform::DosPath(path.string()));
    return true;
  }
  // Clears a path left from before, so the search for the data folder starts without one.
  UseWallPath({});
  const std::string folder = DataFolderFor(context.surroundings.installed_folder);
  if (folder.empty()) return false;
  // Plain joining, so the folder has to end in its backslash.
  UseWallPath(folder + "QUELM.DAT");
  return true;
}

int Export(Context& context, const std::vector<std::string>& arguments) {
  enum class Form { kNone, kHtml, kJson, kAnsi } form = Form::kNone;
  std::optional<std::string> out_path;
  std::string title = "Quelm";
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const Form chosen = argument == "--html"   ? Form::kHtml
                        : argument == "--json" ? Form::kJson
                        : argument == "--ansi" ? Form::kAnsi
                                               : Form::kNone;
    if (chosen != Form::kNone) {
      // A second form is refused even when it repeats the first.
      if (form != Form::kNone) return UsageError(context, "export takes one of --html, --json and --ansi");
      form = chosen;
    } else if (argument == "--out" && i + 1 < arguments.size()) {
      out_path = arguments[++i];
    } else if (argument == "--title" && i + 1 < arguments.size()) {
      title = arguments[++i];
    } else {
      return UsageError(context, "unknown option " + argument);
    }
  }
  if (form == Form::kNone) return UsageError(context, "export needs --html, --json or --ansi");
  const std::optional<std::string> bytes = ReadWallBytes();
  // Export goes on without a wall and makes its output from no lines, so a web page still gets
  // something valid to show.
  if (!bytes) context.Say(HostName(WallPath()) + ": no wall yet");
  const std::vector<ShownLine> lines = wall_page::DrawWall(bytes.value_or(""));
  const std::string made = form == Form::kHtml   ? wall_page::WallHtml(lines, title)
                           : form == Form::kJson ? wall_page::WallJson(lines)
                                                 : wall_page::WallAnsi(lines);
  if (!out_path) {
    context.out += made;
    return 0;
  }
  // An empty string from ReplaceFile means success; otherwise it is the reason, and the exit code
  // is 1.
  if (const std::string failure = wall_page::ReplaceFile(*out_path, made); !failure.empty()) {
    context.Say(failure + ": the page is not written");
    return 1;
  }
  return 0;
}

int RunVerb(Context& context, const std::string& verb, const std::vector<std::string>& rest) {
  if (verb == "list") return List(context, rest, false);
  if (verb == "check") return List(context, rest, true);
  if (verb == "delete") return Delete(context, rest);
  if (verb == "clear") return Clear(context, rest);
  if (verb == "add") return Add(context, rest);
  if (verb == "export") return Export(context, rest);
  return UsageError(context, "unknown verb " + verb);
}

}  // namespace

std::string_view Usage() {
  return "usage: quelm-wall [--wall PATH] list [--plain]\n"
         "       quelm-wall [--wall PATH] check [--fix]\n"
         "       quelm-wall [--wall PATH] delete N... [--expect TEXT]\n"
         "       quelm-wall [--wall PATH] clear\n"
         "       quelm-wall [--wall PATH] add COLOUR TEXT\n"
         "       quelm-wall [--wall PATH] export --html|--json|--ansi [--out FILE] [--title TEXT]\n"
         "       quelm-wall --help | --version\n";
}

std::vector<WallFileLine> DescribeWall(std::string_view bytes) {
  std::vector<WallFileLine> described;
  for (const std::string_view raw : WallFileLines(bytes)) {
    WallFileLine line;
    line.raw = std::string(raw);
    // Cut before the colon is looked for, so prefix and text are both judged on what the door
    // keeps.
    const std::string_view kept = raw.substr(0, std::min(raw.size(), kWallLineLength));
    const size_t colon = kept.find(':');
    // Only a colon after one or two characters makes a prefix: "7:hi" and "12:hi" have one, ":hi"
    // and "123:hi" do not and stay whole as text. Whether those characters are digits is not
    // tested here; the colour range check below judges the value.
    line.prefixed = colon == 1 || colon == 2;
    if (line.prefixed) {
      line.colour = IntegerValue(kept.substr(0, colon));
      line.text = std::string(kept.substr(colon + 1));
    } else {
      line.text = std::string(kept);
    }
    // Tests the uncut line, as the kept part can never be too long. A line may collect this oddity
    // and a colour one.
    if (raw.size() > kWallLineLength) {
      line.oddities.push_back("longer than the door keeps (" + std::to_string(raw.size()) + " characters, " +
                              std::to_string(kWallLineLength) + " kept)");
    }
    if (!line.prefixed) {
      line.oddities.push_back("no colour prefix");
    } else if (line.colour < kLowestColour || line.colour > kHighestColour) {
      // Quotes the prefix as written, not the number read from it.
      line.oddities.push_back("colour " + ShownText(kept.substr(0, colon)) + " outside 1 to 14");
    }
    described.push_back(std::move(line));
  }
  return described;
}

std::string ShownText(std::string_view cp437) {
  std::string shown;
  for (const char c : cp437) {
    const auto byte = static_cast<uint8_t>(c);
    // Tested first because 127 is also below 0x80. Escaping keeps a stored escape byte from
    // steering the sysop's terminal.
    if (IsControlByte(byte)) {
      shown += "\\x" + Hex(byte, 2);
    } else if (byte < 0x80) {
      shown += c;
    } else {
      shown += platform::Cp437Utf8(byte);
    }
  }
  return shown;
}

// Works one character at a time and stops at the first it cannot take. The bytes converted so far
// stay in the result, so callers must look at refusal before using them.
Cp437Text Cp437FromUtf8(std::string_view utf8) {
  Cp437Text result;
  size_t character = 0;
  for (size_t i = 0; i < utf8.size();) {
    ++character;
    const auto lead = static_cast<uint8_t>(utf8[i]);
    const std::string where = "character " + std::to_string(character);
    // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start a
    // character, such as a continuation byte.
    size_t length = lead < 0x80             ? 1
                    : (lead & 0xE0) == 0xC0 ? 2
                    : (lead & 0xF0) == 0xE0 ? 3
                    : (lead & 0xF8) == 0xF0 ? 4
                                            : 0;
    char32_t code_point = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    bool valid = length != 0 && i + length <= utf8.size();
    // Each further byte must look like 10xxxxxx and adds six bits. E2 82 AC starts with 2, becomes
    // 0x82, then 0x20AC.
    for (size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<uint8_t>(utf8[i + k]);
      valid = (next & 0xC0) == 0x80;
      code_point = (code_point << 6) | (next & 0x3F);
    }
    // The smallest code point that needs each length, indexed by length. C0 AF decodes to 0x2F,
    // below the 0x80 for two bytes, so this overlong form is refused, as are surrogates and values
    // past 0x10FFFF.
    static constexpr char32_t kShortest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (valid &&
        (code_point < kShortest[length] || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))) {
      valid = false;
    }
    if (!valid) {
      result.refusal = where + " (byte " + std::to_string(i + 1) + ") is not UTF-8";
      return result;
    }
    const std::string named = where + " (U+" + Hex(code_point, code_point > 0xFFFF ? 6 : 4) + ")";
    if (code_point < 0x80) {
      if (IsControlByte(static_cast<uint8_t>(code_point))) {
        result.refusal = named + " is a control character";
        return result;
      }
      result.bytes += static_cast<char>(code_point);
    } else if (const std::optional<uint8_t> byte = platform::Cp437HighByte(code_point)) {
      result.bytes += static_cast<char>(*byte);
    } else {
      result.refusal = named + " " + std::string(utf8.substr(i, length)) + " has no code page 437 form";
      return result;
    }
    i += length;
  }
  return result;
}

int Run(const std::vector<std::string>& arguments, const Surroundings& surroundings, std::string& out,
        std::string& err) {
  Context context{surroundings, out, err};
  std::optional<std::string> wall_argument;
  std::optional<std::string> verb;
  std::vector<std::string> rest;
  for (size_t i = 0; i < arguments.size(); ++i) {
    // Recognised only before the verb; later on "--wall" is passed to the verb like any other
    // word, so it can be part of an added TEXT.
    if (arguments[i] == "--wall" && !verb) {
      if (i + 1 >= arguments.size()) return UsageError(context, "--wall needs a PATH");
      wall_argument = arguments[++i];
    } else if (!verb) {
      if (arguments[i].starts_with("-")) return UsageError(context, "unknown option " + arguments[i]);
      verb = arguments[i];
    } else {
      rest.push_back(arguments[i]);
    }
  }
  if (!verb) return UsageError(context, "no verb given");

  // The door's wall code, with the tool's own pause (a plain sleep: there
  // is no session to keep going) and log.
  SetWallLockPause([](uint16_t milliseconds) {
    platform::Clock& clock = platform::TheClock();
    // Pause is given a point on the monotonic clock, not a duration. The 64-bit product is needed:
    // 65535 ms is 65,535,000,000 ns, too much for 32 bits.
    clock.Pause(clock.MonotonicNanoseconds() + int64_t{milliseconds} * 1'000'000);
  });
  // The writer refers to the local context, so it must be removed before Run returns.
  SetWallLogWriter([&context](std::string_view line) { context.Say(line); });
  int status = 2;
  try {
    if (FindWall(context, wall_argument)) {
      status = RunVerb(context, *verb, rest);
    } else {
      status = UsageError(context,
                          "no data folder is set (QUELM_DATA) and no quelm is installed beside this program: give "
                          "--wall PATH");
    }
  } catch (const platform::ProgramEnd& end) {
    // The wall code ends a run by throwing ProgramEnd; here that becomes a message and exit code 1
    // instead of ending the tool.
    if (!end.detail.empty()) {
      context.Say(end.detail);
    } else {
      context.Say(HostName(WallPath()) + ": run-time error " + std::to_string(end.exit_code));
    }
    status = 1;
  }
  // Reached after a caught ProgramEnd as well, so neither hook stays behind in the global wall
  // code.
  SetWallLockPause(nullptr);
  SetWallLogWriter(nullptr);
  return status;
}

}  // namespace quelm::wall_tool
