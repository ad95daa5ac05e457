#include "door/terminal/backquote_codes.h"

#include "door/core/utilities.h"
#include "door/terminal/output_device.h"
#include "door/terminal/screen.h"

namespace quelm {

namespace {

BackquoteCollector& Collector() {
  static BackquoteCollector collector;
  return collector;
}

uint8_t Upper(uint8_t ch) { return static_cast<uint8_t>(UpCaseChar(static_cast<char>(ch))); }

bool IsCodeLetter(uint8_t upper) {
  switch (upper) {
    case 'A': case 'B': case 'C': case 'D': case 'E': case 'F':
    case 'G': case 'H': case 'L': case 'S': case 'X': case 'Y':
      return true;
    default:
      return false;
  }
}

bool IsArgumentCharacter(uint8_t ch) {
  return ch == '+' || ch == ',' || ch == '-' || ch == ':' || (ch >= '0' && ch <= '9');
}

// Every character the stage collects; anything else ends a pending code.
bool IsStageCharacter(uint8_t upper) {
  return upper == '`' || IsCodeLetter(upper) || IsArgumentCharacter(upper);
}

// The argument read as a number: a decimal whole number with an optional
// sign, anything else 0, and only its low 16 bits kept as a signed value.
int16_t ArgumentNumber(std::string_view text) {
  return static_cast<int16_t>(static_cast<uint16_t>(NumberValue(text) & 0xFFFF));
}

uint8_t LowByte(int value) { return static_cast<uint8_t>(value & 0xFF); }

bool IsRelative(std::string_view text) {
  return !text.empty() && (text.front() == '+' || text.front() == '-');
}

// A coordinate for X, Y and G: relative text is added to the cursor's
// position (in 16-bit arithmetic, as the number is) and kept at 1 or more.
int Coordinate(std::string_view text, uint8_t cursor, bool at_least_one) {
  int16_t value = ArgumentNumber(text);
  if (IsRelative(text)) value = static_cast<int16_t>(cursor + value);
  if ((IsRelative(text) || at_least_one) && value < 1) value = 1;
  return LowByte(value);
}

void MoveToColumn(std::string_view argument) {
  MoveCursor(Coordinate(argument, CursorColumn(), false), CursorRow());
}

void MoveToRow(std::string_view argument) {
  MoveCursor(CursorColumn(), Coordinate(argument, CursorRow(), false));
}

// G and D take two numbers; without a comma the code is ignored.
bool SplitPair(std::string_view argument, std::string_view& first, std::string_view& second) {
  const size_t comma = argument.find(',');
  if (comma == std::string_view::npos) return false;
  first = argument.substr(0, comma);
  second = argument.substr(comma + 1);
  return true;
}

void GoToPosition(std::string_view argument) {
  std::string_view x, y;
  if (!SplitPair(argument, x, y)) return;
  const int column = Coordinate(x, CursorColumn(), true);
  const int row = Coordinate(y, CursorRow(), true);
  MoveCursor(column, row);
}

void DrawRun(std::string_view argument) {
  std::string_view character, count;
  if (!SplitPair(argument, character, count)) return;
  RepeatChar(LowByte(ArgumentNumber(character)), LowByte(ArgumentNumber(count)));
}

void SetAttributeCode(std::string_view argument) {
  // A plain-text caller cannot show attributes, so neither side changes.
  const GraphicsMode& graphics = Terminal().Graphics;
  if (!graphics.Ansi && !graphics.Avatar) return;
  SetCurrentAttribute(LowByte(ArgumentNumber(argument)));
  SyncColour();
}

}  // namespace

BackquoteCollector::Step BackquoteCollector::Add(uint8_t ch) {
  const uint8_t upper = Upper(ch);
  if (!IsStageCharacter(upper)) {
    Step step{pending_code_ + static_cast<char>(ch), std::nullopt};
    pending_code_.clear();
    return step;
  }
  if (pending_code_.size() < kMaxPendingCode) pending_code_.push_back(static_cast<char>(ch));

  const size_t length = pending_code_.size();
  if (length == 2 && !IsCodeLetter(Upper(static_cast<uint8_t>(pending_code_[1])))) return GiveUp();
  if (length > 2 && !IsArgumentCharacter(static_cast<uint8_t>(pending_code_.back()))) return GiveUp();
  if (ch != ':') return {};

  // Complete: without the backquote and the last character kept (the colon,
  // or the tenth character when the colon did not fit).
  const std::string body = pending_code_.substr(1, length - 2);
  pending_code_.clear();
  return Step{{}, BackquoteCode{static_cast<char>(Upper(static_cast<uint8_t>(body[0]))), body.substr(1)}};
}

BackquoteCollector::Step BackquoteCollector::GiveUp() {
  // Two backquotes are how a text shows one.
  if (pending_code_ == "``") pending_code_ = "`";
  Step step{pending_code_, std::nullopt};
  pending_code_.clear();
  return step;
}

std::optional<std::string> BackquoteStage(uint8_t ch) {
  BackquoteCollector& collector = Collector();
  if (!collector.Takes(ch)) return std::nullopt;
  // The collector is empty again before the code runs, so text that the code
  // writes through the output device is not taken for part of it.
  BackquoteCollector::Step step = collector.Add(ch);
  if (step.code) CarryOutBackquoteCode(*step.code);
  return std::move(step.text);
}

void CarryOutBackquoteCode(const BackquoteCode& code) {
  const std::string_view argument = code.argument;
  switch (code.letter) {
    case 'A': SetAttributeCode(argument); break;
    case 'B': SetTextBackground(LowByte(ArgumentNumber(argument))); break;
    case 'F': SetTextColour(LowByte(ArgumentNumber(argument))); break;
    case 'H': SetHighIntensity(); break;
    case 'L': SetLowIntensity(); break;
    case 'E': ClearToEndOfLine(); break;
    // A caller's text may colour and move, but not wipe the screen of
    // whoever reads it.
    case 'S': if (!CallerTextInProgress()) ClearScreen(); break;
    case 'X': MoveToColumn(argument); break;
    case 'Y': MoveToRow(argument); break;
    case 'G': GoToPosition(argument); break;
    case 'D': DrawRun(argument); break;
    default: break;  // C: centring is done when the write starts
  }
}

bool IsBackquoteCodeCharacter(uint8_t ch) {
  const uint8_t upper = Upper(ch);
  return upper != ':' && (IsCodeLetter(upper) || IsArgumentCharacter(upper));
}

bool BackquoteCodePending() { return Collector().pending(); }

std::string AbandonBackquoteCode() { return Collector().Abandon(); }

void ResetBackquoteCodes() { Collector().Reset(); }

}  // namespace quelm
