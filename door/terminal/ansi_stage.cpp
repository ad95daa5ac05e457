#include "door/terminal/ansi_stage.h"

#include <algorithm>

#include "door/terminal/screen.h"
#include "platform/local_screen.h"

namespace quelm {

namespace {

struct AnsiStageState {
  AnsiParser parser;
  // The cursor kept by ESC "[s"; 0 (no position) until then.
  uint8_t SavedColumn = 0;
  uint8_t SavedRow = 0;
};

AnsiStageState& State() {
  static AnsiStageState state;
  return state;
}

// Characters the console acts on rather than stores; insert mode leaves the
// line alone for them.
bool IsConsoleControl(uint8_t c) {
  return c == 0x07 || c == 0x08 || c == 0x09 || c == 0x0A || c == 0x0D || c == kEscape;
}

void Draw(uint8_t c) {
  platform::LocalScreen& screen = platform::Screen();
  if (Terminal().InsertMode && !IsConsoleControl(c)) {
    const int row = screen.AbsoluteRow();
    for (int column = platform::kScreenColumns; column > screen.AbsoluteColumn(); --column) {
      screen.At(column, row) = screen.At(column - 1, row);
    }
  }
  screen.Write(c);
}

void ApplyGraphicRendition(uint8_t parameter) {
  const TextAttribute current = CurrentAttribute();
  switch (parameter) {
    case 0: SetLocalTextColour(7); SetLocalTextBackground(0); break;
    case 1: SetCurrentAttribute(current | 0x08); break;
    case 2: case 22: SetCurrentAttribute(current & ~0x08); break;
    case 4: SetLocalTextColour(1); break;
    case 5: SetCurrentAttribute(current | 0x80); break;
    case 7: SetLocalTextColour(0); SetLocalTextBackground(7); break;
    case 8: SetLocalTextColour(0); SetLocalTextBackground(0); break;
    case 24: SetLocalTextColour(7); break;
    case 25: SetLocalTextColour(Terminal().CallerAttribute & 0x0F); break;
    case 27: SetLocalTextColour(7); SetLocalTextBackground(0); break;
    default:
      // Intensity and blink stay as they were.
      if (parameter >= 30 && parameter <= 37) {
        SetLocalTextColour(static_cast<uint8_t>((current & 0x88) + AnsiColourMap[parameter - 30]));
      } else if (parameter >= 40 && parameter <= 47) {
        SetLocalTextBackground(AnsiColourMap[parameter - 40]);
      }
      break;
  }
}

void SelectGraphicRendition(const AnsiParser& parser) {
  if (parser.count() == 0) ApplyGraphicRendition(0);
  for (int number = 1; number <= parser.count(); ++number) ApplyGraphicRendition(parser.parameter(number));
  // The caller's terminal got the same sequence.
  Terminal().CallerAttribute = CurrentAttribute();
}

// Moves that leave the window are ignored by the local screen. Counts are
// taken as they are, 0 to 255; a move past the window's edge does nothing.
void CarryOut(const AnsiParser& parser) {
  platform::LocalScreen& screen = platform::Screen();
  const int column = screen.CursorColumn();
  const int row = screen.CursorRow();
  const uint8_t first = parser.parameter(1);
  const int count = parser.count() == 0 ? 1 : first;
  switch (parser.final_character()) {
    case 'H':
    case 'f': {
      const uint8_t second = parser.parameter(2);
      screen.GoTo(second == 0 ? 1 : second, first == 0 ? 1 : first);
      break;
    }
    case 'A': if (count < row) screen.GoTo(column, row - count); break;
    case 'B': screen.GoTo(column, row + count); break;
    case 'C': screen.GoTo(column + count, row); break;
    case 'D': if (count < column) screen.GoTo(column - count, row); break;
    case 'J': if (first == 2) screen.ClearWindow(); break;
    case 'K': screen.ClearToEndOfLine(); break;
    case 'L':
    case 'M': {
      // More lines than the window has below the cursor change nothing more.
      const int lines = std::min(count, screen.window().bottom - screen.AbsoluteRow() + 1);
      for (int i = 0; i < lines; ++i) {
        if (parser.final_character() == 'L') screen.InsertLine(); else screen.DeleteLine();
      }
      break;
    }
    case 'm': SelectGraphicRendition(parser); break;
    case 's':
      State().SavedColumn = static_cast<uint8_t>(column);
      State().SavedRow = static_cast<uint8_t>(row);
      break;
    case 'u': screen.GoTo(State().SavedColumn, State().SavedRow); break;
    default: break;  // n, R, P, h, l and the rest: nothing
  }
}

}  // namespace

AnsiParser::Action AnsiParser::Add(uint8_t c) {
  if (c == kEscape) {
    state_ = State::kAfterEscape;
    return Action::kNone;
  }
  switch (state_) {
    case State::kText:
      return Action::kDraw;
    case State::kAfterEscape:
      // Only control sequences are known; any other escape ends here, and
      // its character is not drawn.
      state_ = c == '[' ? State::kParameters : State::kText;
      if (c == '[') {
        count_ = 0;
        parameters_.fill(0);
      }
      return Action::kNone;
    case State::kParameters:
      break;
  }
  if (c >= '0' && c <= '9') return AddDigit(static_cast<uint8_t>(c - '0'));
  if (c == ';') {
    if (count_ == 0) count_ = 1;
    if (count_ <= kMaxAnsiParameters) ++count_;
    return Action::kNone;
  }
  final_ = c;
  state_ = State::kText;
  return Action::kFinal;
}

AnsiParser::Action AnsiParser::AddDigit(uint8_t digit) {
  if (count_ == 0) count_ = 1;
  if (count_ > kMaxAnsiParameters) return Action::kNone;
  uint8_t& value = parameters_[static_cast<size_t>(count_)];
  // A parameter holds 0 to 255; a digit that would pass it abandons the
  // whole sequence.
  if (value > 25 || (value == 25 && digit > 5)) {
    state_ = State::kText;
    return Action::kNone;
  }
  value = static_cast<uint8_t>(value * 10 + digit);
  return Action::kNone;
}

uint8_t AnsiParser::parameter(int number) const {
  if (number < 1 || number > count()) return 0;
  return parameters_[static_cast<size_t>(number)];
}

void AnsiParser::Reset() { *this = AnsiParser{}; }

void AnsiStage(uint8_t c) {
  AnsiParser& parser = State().parser;
  switch (parser.Add(c)) {
    case AnsiParser::Action::kDraw: Draw(c); break;
    case AnsiParser::Action::kNone: break;
    case AnsiParser::Action::kFinal: CarryOut(parser); break;
  }
}

void ResetAnsiStage() { State() = AnsiStageState{}; }

}  // namespace quelm
