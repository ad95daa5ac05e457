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

// The local halves of SetTextColour and SetTextBackground, worked on a value
// so that all the parameters of a sequence set the attribute once.
TextAttribute WithTextColour(TextAttribute attribute, uint8_t colour) {
  const auto foreground = static_cast<TextAttribute>(colour > 15 ? (colour & 0x0F) | 0x80 : colour);
  return static_cast<TextAttribute>((attribute & 0x70) | foreground);
}

TextAttribute WithBackground(TextAttribute attribute, uint8_t colour) {
  return static_cast<TextAttribute>((attribute & 0x8F) | ((colour & 0x07) << 4));
}

TextAttribute ApplyGraphicRendition(TextAttribute current, uint8_t parameter) {
  switch (parameter) {
    case 0: return WithBackground(WithTextColour(current, 7), 0);
    case 1: return current | 0x08;
    case 2: case 22: return current & ~0x08;
    case 4: return WithTextColour(current, 1);
    case 5: return current | 0x80;
    case 7: return WithBackground(WithTextColour(current, 0), 7);
    case 8: return WithBackground(WithTextColour(current, 0), 0);
    case 24: return WithTextColour(current, 7);
    case 25: return WithTextColour(current, Terminal().CallerAttribute & 0x0F);
    case 27: return WithBackground(WithTextColour(current, 7), 0);
    default:
      // Intensity and blink stay as they were.
      if (parameter >= 30 && parameter <= 37) {
        return WithTextColour(current, static_cast<uint8_t>((current & 0x88) + AnsiColourMap[parameter - 30]));
      }
      if (parameter >= 40 && parameter <= 47) return WithBackground(current, AnsiColourMap[parameter - 40]);
      return current;
  }
}

void SelectGraphicRendition(const AnsiParser& parser) {
  TextAttribute attribute = CurrentAttribute();
  if (parser.count() == 0) attribute = ApplyGraphicRendition(attribute, 0);
  for (int number = 1; number <= parser.count(); ++number) {
    attribute = ApplyGraphicRendition(attribute, parser.parameter(number));
  }
  SetCurrentAttribute(attribute);
  // The caller's terminal got the same sequence.
  Terminal().CallerAttribute = attribute;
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

std::pair<size_t, AnsiParser::Action> AnsiParser::AddToSequence(std::string_view text) {
  size_t taken = 0;
  while (taken < text.size() && state_ != State::kText) {
    if (Add(static_cast<uint8_t>(text[taken++])) == Action::kFinal) return {taken, Action::kFinal};
  }
  return {taken, Action::kNone};
}

uint8_t AnsiParser::parameter(int number) const {
  if (number < 1 || number > count()) return 0;
  return parameters_[static_cast<size_t>(number)];
}

void AnsiParser::Reset() { *this = AnsiParser{}; }

namespace {

void Take(AnsiParser& parser, uint8_t c) {
  switch (parser.Add(c)) {
    case AnsiParser::Action::kDraw: Draw(c); break;
    case AnsiParser::Action::kNone: break;
    case AnsiParser::Action::kFinal: CarryOut(parser); break;
  }
}

}  // namespace

void AnsiStage(uint8_t c) { Take(State().parser, c); }

void AnsiStageText(std::string_view text) {
  AnsiParser& parser = State().parser;
  platform::LocalScreen& screen = platform::Screen();
  size_t at = 0;
  while (at < text.size()) {
    if (!parser.in_text()) {
      const auto [taken, action] = parser.AddToSequence(text.substr(at));
      at += taken;
      if (action == AnsiParser::Action::kFinal) CarryOut(parser);
    } else if (text[at] == static_cast<char>(kEscape) || Terminal().InsertMode) {
      // Insert mode moves the line for each character, so it goes one by one.
      Take(parser, static_cast<uint8_t>(text[at++]));
    } else {
      const size_t escape = text.find(static_cast<char>(kEscape), at);
      const size_t end = escape == std::string_view::npos ? text.size() : escape;
      screen.Write(text.substr(at, end - at));
      at = end;
    }
  }
}

void ResetAnsiStage() { State() = AnsiStageState{}; }

}  // namespace quelm
