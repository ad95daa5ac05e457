#include "door/terminal/ansi_stage.h"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>

#include "door/terminal/screen.h"
#include "platform/byte_scan.h"
#include "platform/local_screen.h"

namespace quelm {

namespace {

// A plain sequence that the end of a text cuts short is held, up to this
// long, until the next text completes it.
constexpr size_t kMostHeld = 24;

struct AnsiStageState {
  AnsiParser parser;
  // The cursor kept by ESC "[s"; 0 (no position) until then.
  uint8_t SavedColumn = 0;
  uint8_t SavedRow = 0;
  // The start of a plain sequence cut short by the end of the last text,
  // not yet given to the parser: with the next text it is most often whole,
  // and then taken at once like any other.
  std::array<char, kMostHeld> Held{};
  uint8_t HeldSize = 0;
};

constinit AnsiStageState ansi_stage_state;

AnsiStageState& State() { return ansi_stage_state; }

using platform::ascii::kBell;
using platform::ascii::kCancel;
using platform::ascii::kDelete;
using platform::ascii::kSubstitute;

// The final characters of the control sequences the local screen carries
// out, by their ECMA-48 names; SCP and RCP (save and restore the cursor) are
// the PC's ANSI driver's, which callers' terminals follow.
constexpr uint8_t kCUU = 'A';  // cursor up
constexpr uint8_t kCUD = 'B';  // cursor down
constexpr uint8_t kCUF = 'C';  // cursor forward
constexpr uint8_t kCUB = 'D';  // cursor backward
constexpr uint8_t kCUP = 'H';  // cursor position
constexpr uint8_t kHVP = 'f';  // character and line position: the same as CUP
constexpr uint8_t kED = 'J';   // erase in page
constexpr uint8_t kEL = 'K';   // erase in line
constexpr uint8_t kIL = 'L';   // insert line
constexpr uint8_t kDL = 'M';   // delete line
constexpr uint8_t kSGR = 'm';  // select graphic rendition
constexpr uint8_t kSCP = 's';  // save cursor position
constexpr uint8_t kRCP = 'u';  // restore cursor position

// ED's parameter for the whole page; the local screen has no other erase.
constexpr uint8_t kErasePage = 2;

// SGR's parameters, by ECMA-48's names.
namespace sgr {
constexpr uint8_t kDefault = 0;
constexpr uint8_t kBold = 1;
constexpr uint8_t kFaint = 2;
constexpr uint8_t kUnderlined = 4;
constexpr uint8_t kSlowlyBlinking = 5;
constexpr uint8_t kNegative = 7;
constexpr uint8_t kConcealed = 8;
constexpr uint8_t kNormalIntensity = 22;
constexpr uint8_t kNotUnderlined = 24;
constexpr uint8_t kSteady = 25;
constexpr uint8_t kPositive = 27;
constexpr uint8_t kFirstForeground = 30, kLastForeground = 37;  // black .. white
constexpr uint8_t kFirstBackground = 40, kLastBackground = 47;
}  // namespace sgr

// Characters the console acts on rather than stores; insert mode leaves the
// line alone for them.
bool IsConsoleControl(uint8_t c) {
  using namespace platform::ascii;
  return c == kBell || c == kBackspace || c == kTab || c == kLineFeed || c == kCarriageReturn || c == kEscape;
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
using attribute::WithBackground;
constexpr TextAttribute WithTextColour(TextAttribute current, uint8_t colour) {
  return attribute::WithForeground(current, colour);
}

// One parameter's change of the attribute. The caller's attribute is the
// one its terminal shows, which "steady" goes back to.
constexpr TextAttribute ApplyGraphicRendition(TextAttribute current, uint8_t parameter, TextAttribute caller) {
  switch (parameter) {
    case sgr::kDefault: return WithBackground(WithTextColour(current, colour::kLightGrey), colour::kBlack);
    case sgr::kBold: return static_cast<TextAttribute>(current | attribute::kBright);
    case sgr::kFaint:
    case sgr::kNormalIntensity: return static_cast<TextAttribute>(current & ~attribute::kBright);
    case sgr::kUnderlined: return WithTextColour(current, colour::kBlue);  // as the PC shows underlined text
    case sgr::kSlowlyBlinking: return static_cast<TextAttribute>(current | attribute::kBlink);
    case sgr::kNegative: return WithBackground(WithTextColour(current, colour::kBlack), colour::kLightGrey);
    case sgr::kConcealed: return WithBackground(WithTextColour(current, colour::kBlack), colour::kBlack);
    case sgr::kNotUnderlined: return WithTextColour(current, colour::kLightGrey);
    case sgr::kSteady: return WithTextColour(current, attribute::Foreground(caller));
    case sgr::kPositive: return WithBackground(WithTextColour(current, colour::kLightGrey), colour::kBlack);
    default:
      // Intensity and blink stay as they were.
      if (parameter >= sgr::kFirstForeground && parameter <= sgr::kLastForeground) {
        return WithTextColour(current, static_cast<uint8_t>((current & (attribute::kBright | attribute::kBlink)) +
                                                            AnsiColourMap[parameter - sgr::kFirstForeground]));
      }
      if (parameter >= sgr::kFirstBackground && parameter <= sgr::kLastBackground) {
        return WithBackground(current, AnsiColourMap[parameter - sgr::kFirstBackground]);
      }
      return current;
  }
}

// Every parameter but "steady" keeps some bits of the attribute and sets
// others, whatever the attribute was, so a sequence is applied with a table
// of the two masks: worked out from ApplyGraphicRendition and checked
// against it for every attribute when the door is compiled.
struct Rendition {
  TextAttribute keep = 0;
  TextAttribute set = 0;
  constexpr TextAttribute ApplyTo(TextAttribute attribute) const {
    return static_cast<TextAttribute>((attribute & keep) | set);
  }
};

constexpr std::array<Rendition, 256> kRenditions = [] {
  std::array<Rendition, 256> table{};
  for (unsigned parameter = 0; parameter < table.size(); ++parameter) {
    const TextAttribute set = ApplyGraphicRendition(0x00, static_cast<uint8_t>(parameter), 0);
    const auto keep = static_cast<TextAttribute>(ApplyGraphicRendition(0xFF, static_cast<uint8_t>(parameter), 0) & ~set);
    table[parameter] = {keep, set};
  }
  return table;
}();

// Checked for every parameter with a meaning, and for two without one (all
// of those take the same path): every parameter would be more work than a
// compiler's constant evaluation allows.
constexpr bool RenditionHolds(unsigned parameter) {
  const Rendition rendition = kRenditions[parameter];
  for (unsigned current = 0; current < 256; ++current) {
    const auto attribute = static_cast<TextAttribute>(current);
    if (ApplyGraphicRendition(attribute, static_cast<uint8_t>(parameter), 0) != rendition.ApplyTo(attribute)) {
      return false;
    }
  }
  return true;
}

static_assert([] {
  for (unsigned parameter = 0; parameter <= sgr::kLastBackground + 1u; ++parameter) {
    if (parameter != sgr::kSteady && !RenditionHolds(parameter)) return false;
  }
  return RenditionHolds(255);
}(), "a rendition is not the same change for every attribute");

// A whole colour sequence, however many parameters it has, is again a
// change that keeps some bits and sets others; "steady" alone depends on
// the caller's attribute, and a sequence holding it has none.
std::optional<Rendition> SequenceRendition(const AnsiParser& parser) {
  Rendition whole{0xFF, 0x00};
  const auto then = [&whole](uint8_t parameter) {
    const Rendition next = kRenditions[parameter];
    whole = {static_cast<TextAttribute>(whole.keep & next.keep), next.ApplyTo(whole.set)};
  };
  if (parser.count() == 0) then(sgr::kDefault);
  for (const uint8_t parameter : parser.parameters()) {
    if (parameter == sgr::kSteady) return std::nullopt;
    then(parameter);
  }
  return whole;
}

void SetRenditionAttribute(TextAttribute attribute) {
  platform::Screen().SetAttribute(attribute);
  // The caller's terminal got the same sequence.
  Terminal().CallerAttribute = attribute;
}

void SelectGraphicRendition(const AnsiParser& parser) {
  TextAttribute attribute = platform::Screen().attribute();
  const TextAttribute caller = Terminal().CallerAttribute;
  if (parser.count() == 0) attribute = ApplyGraphicRendition(attribute, sgr::kDefault, caller);
  for (const uint8_t parameter : parser.parameters()) {
    if (parameter == sgr::kSteady) {
      attribute = ApplyGraphicRendition(attribute, parameter, caller);
    } else {
      attribute = kRenditions[parameter].ApplyTo(attribute);
    }
  }
  SetRenditionAttribute(attribute);
}

// All that a control sequence other than a colour one does on the local
// screen depends on: its final character and its first two parameters.
struct Move {
  uint8_t final = 0;
  bool given = false;  // any parameter at all
  uint8_t first = 0;   // 0 when not given
  uint8_t second = 0;
};

Move MoveOf(const AnsiParser& parser) {
  return {parser.final_character(), parser.count() > 0, parser.parameter(1), parser.parameter(2)};
}

// The plain sequences carried out lately, by their bytes. Display files use
// a few dozen different colour and cursor sequences over and over, so most
// sequences are found here by their first sixteen bytes and need no reading.
class SequenceMemo {
 public:
  // The longest sequence kept, ESC to its final character: two words.
  static constexpr size_t kLongest = 16;

  struct Entry {
    std::array<uint64_t, 2> words{};
    uint8_t length = 0;  // 0: empty
    // A colour sequence's change of the attribute; for any other, its move
    // (whose final character is then not "m").
    Rendition rendition;
    Move move{kSGR};
  };

  // The bytes of an ESC "[" ... sequence that starts at `at` in the text,
  // up to its first byte of 0x40 or above past the "[": a final character,
  // or nothing the memo knows. Length 0 when there is none there, or none
  // whole before the text's end.
  struct Key {
    std::array<uint64_t, 2> words{};  // the sequence's bytes, zero past its end
    uint8_t length = 0;
  };
  static Key KeyAt(std::string_view text, size_t at) {
    const size_t left = text.size() - at;
    uint64_t low_word = 0, high_word = 0;
    if (left >= kLongest) {
      low_word = platform::byte_scan::LoadWord(text.data() + at);
      high_word = platform::byte_scan::LoadWord(text.data() + at + 8);
    } else if (text.size() >= kLongest) {
      // Near the text's end: its last sixteen bytes, moved down to start at
      // `at`, with zeros past the end, which end no sequence. So a sequence
      // that ends a write is found too, as most writes end in one.
      const char* const last = text.data() + text.size() - kLongest;
      const uint64_t low = platform::byte_scan::LoadWord(last), high = platform::byte_scan::LoadWord(last + 8);
      const unsigned shift = static_cast<unsigned>(8 * (kLongest - left));  // 8 to 120
      if (shift < 64) {
        low_word = (low >> shift) | (high << (64 - shift));
        high_word = high >> shift;
      } else {
        low_word = high >> (shift - 64);
      }
    } else {
      return {};
    }
    if ((low_word & 0xFFFF) != (kEscape | unsigned{'['} << 8)) return {};
    // Bytes 0x40 and up carry into their high bit; lower bytes (digits and
    // ";") do not. The lowest such byte past the "[" ends the sequence.
    constexpr uint64_t kToHighBit = platform::byte_scan::kOnes * (0x80 - 0x40);
    constexpr uint64_t kPastTheBracket = ~uint64_t{0xFFFF};
    // Only the sequence's own bytes count: those up to the final
    // character's high bit, which is the lowest bit flagged.
    const auto up_to = [](uint64_t flags) { return ((flags & (~flags + 1)) << 1) - 1; };
    const uint64_t low = ((low_word + kToHighBit) | low_word) & platform::byte_scan::kHighBits & kPastTheBracket;
    if (low != 0) {
      return {{low_word & up_to(low), 0}, static_cast<uint8_t>(std::countr_zero(low) / 8 + 1)};
    }
    const uint64_t high = ((high_word + kToHighBit) | high_word) & platform::byte_scan::kHighBits;
    if (high == 0) return {};
    return {{low_word, high_word & up_to(high)}, static_cast<uint8_t>(8 + std::countr_zero(high) / 8 + 1)};
  }

  // The entry kept for the key, with its rendition and length; else null.
  // (A pointer, not a copy: this runs for most sequences of a display file.)
  const Entry* Find(const Key& key) const {
    if (key.length == 0) return nullptr;
    const size_t slot = Slot(key);
    // The words alone tell the sequence: its final character is the last
    // byte that is not zero, so they give its length too.
    const auto holds = [&key](const Entry& entry) {
      return entry.words[0] == key.words[0] && entry.words[1] == key.words[1];
    };
    if (const Entry& entry = entries_[slot]; holds(entry)) return &entry;
    if (const Entry& other = entries_[slot ^ 1]; holds(other)) return &other;
    return nullptr;
  }

  // Keeps the colour sequence of this length that has the key.
  void Keep(const Key& key, size_t length, Rendition rendition) {
    if (key.length != 0 && key.length == length) Put(key, Entry{key.words, key.length, rendition});
  }
  // Keeps the other plain sequence of this length that has the key.
  void Keep(const Key& key, size_t length, Move move) {
    if (key.length != 0 && key.length == length) Put(key, Entry{key.words, key.length, {}, move});
  }

 private:
  // A file's hundred or more sequences share the slots by their hash: with
  // four times as many slots, few of them meet in one. Two that do would
  // push each other out at every use, so the slots go in pairs, and a
  // sequence may be in either of its pair: the one put last goes in the
  // first, and the one there moves to the second, where it is found too.
  void Put(const Key& key, const Entry& entry) {
    const size_t first = Slot(key) & ~size_t{1};
    entries_[first + 1] = entries_[first];
    entries_[first] = entry;
  }
  static constexpr size_t kSlots = 512;
  static_assert(std::has_single_bit(kSlots));
  static constexpr int kSlotShift = 64 - std::countr_zero(kSlots);  // a slot is the top bits of a hash

  static size_t Slot(const Key& key) {
    constexpr uint64_t kMix0 = 0x9E3779B97F4A7C15ull, kMix1 = 0xC2B2AE3D27D4EB4Full;
    return static_cast<size_t>((key.words[0] * kMix0 + key.words[1] * kMix1) >> kSlotShift);
  }

  std::array<Entry, kSlots> entries_{};
};

constinit SequenceMemo sequence_memo;

SequenceMemo& Memo() { return sequence_memo; }

// A cursor move by this many or more stops at the window's edge, as the
// caller's terminal stops it: files send ESC [255D to go back to the start
// of the line. A smaller move that would leave the window is ignored.
constexpr int kCountToTheEdge = 128;

int ToTheEdge(int target, int count, int edge) { return count >= kCountToTheEdge ? std::min(target, edge) : target; }

// Moves that leave the window are ignored by the local screen. Counts are
// taken as they are, 0 to 255.
void CarryOutMove(platform::LocalScreen& screen, const Move& move) {
  const int column = screen.CursorColumn();
  const int row = screen.CursorRow();
  const int width = screen.window().right - screen.window().left + 1;
  const int height = screen.window().bottom - screen.window().top + 1;
  const uint8_t first = move.first;
  const int count = move.given ? first : 1;
  switch (move.final) {
    case kCUP:
    case kHVP: {
      const uint8_t second = move.second;
      screen.GoTo(second == 0 ? 1 : second, first == 0 ? 1 : first);
      break;
    }
    case kCUU:
      if (count < row) screen.GoTo(column, row - count);
      else if (count >= kCountToTheEdge) screen.GoTo(column, 1);
      break;
    case kCUD: screen.GoTo(column, ToTheEdge(row + count, count, height)); break;
    case kCUF: screen.GoTo(ToTheEdge(column + count, count, width), row); break;
    case kCUB:
      if (count < column) screen.GoTo(column - count, row);
      else if (count >= kCountToTheEdge) screen.GoTo(1, row);
      break;
    case kED: if (first == kErasePage) screen.ClearWindow(); break;
    case kEL: screen.ClearToEndOfLine(); break;
    case kIL:
    case kDL: {
      // More lines than the window has below the cursor change nothing more.
      const int lines = std::min(count, screen.window().bottom - screen.AbsoluteRow() + 1);
      for (int i = 0; i < lines; ++i) {
        if (move.final == kIL)
          screen.InsertLine();
        else
          screen.DeleteLine();
      }
      break;
    }
    case kSCP:
      State().SavedColumn = static_cast<uint8_t>(column);
      State().SavedRow = static_cast<uint8_t>(row);
      break;
    case kRCP: screen.GoTo(State().SavedColumn, State().SavedRow); break;
    default: break;  // the rest (device status report, modes ...): nothing on the local screen
  }
}

void CarryOut(const AnsiParser& parser) {
  // Colours are most of what display files send, and need no geometry.
  if (parser.final_character() == kSGR) {
    SelectGraphicRendition(parser);
    return;
  }
  CarryOutMove(platform::Screen(), MoveOf(parser));
}

}  // namespace

namespace {

bool IsIntermediate(uint8_t c) { return c >= 0x20 && c <= 0x2F; }
bool IsPrivateLeader(uint8_t c) { return c >= '<' && c <= '?'; }
bool IsFinal(uint8_t c) { return c >= 0x40 && c <= 0x7E; }
// ESC and one of these begins a string that ends at BEL or ESC "\".
bool BeginsString(uint8_t c) { return c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_'; }

}  // namespace

AnsiParser::Action AnsiParser::AddInSequence(uint8_t c) {
  if (state_ == State::kString) {
    if (c == kEscape) state_ = State::kStringEscape;
    if (c == kBell || c == kCancel || c == kSubstitute) state_ = State::kText;
    return Action::kNone;
  }
  if (state_ == State::kStringEscape) {
    // ESC "\" ends the string; any other ESC ends it and begins its own
    // sequence.
    state_ = State::kAfterEscape;
    if (c == '\\') {
      state_ = State::kText;
      return Action::kNone;
    }
  }
  if (c == kEscape) {
    state_ = State::kAfterEscape;
    return Action::kNone;
  }
  if (c == kCancel || c == kSubstitute) {
    state_ = State::kText;
    return Action::kNone;
  }
  if (c == 0 || c == kDelete) return Action::kNone;
  if (c < 0x20) return Action::kControl;
  switch (state_) {
    case State::kAfterEscape:
      if (c == '[') {
        state_ = State::kParameters;
        count_ = 0;
        at_start_ = true;
      } else if (BeginsString(c)) {
        state_ = State::kString;
      } else if (IsIntermediate(c)) {
        state_ = State::kEscapeIntermediate;
      } else {
        // Only control sequences are known; any other escape ends here, and
        // its character is not drawn.
        state_ = State::kText;
      }
      return Action::kNone;
    case State::kEscapeIntermediate:
      if (!IsIntermediate(c)) state_ = State::kText;
      return Action::kNone;
    case State::kPrivateParameters:
      if (c >= 0x30 && c <= 0x3F) return Action::kNone;
      [[fallthrough]];
    case State::kSequenceIntermediate:
      if (IsIntermediate(c)) {
        state_ = State::kSequenceIntermediate;
        return Action::kNone;
      }
      // The final character, or any other, ends it.
      state_ = State::kText;
      return Action::kNone;
    default:
      return AddParameterCharacter(c);
  }
}

AnsiParser::Action AnsiParser::AddParameterCharacter(uint8_t c) {
  const bool at_start = at_start_;
  at_start_ = false;
  if (c >= '0' && c <= '9') {
    return state_ == State::kSubParameter ? Action::kNone : AddDigit(static_cast<uint8_t>(c - '0'));
  }
  if (c == ':') {
    state_ = State::kSubParameter;
    return Action::kNone;
  }
  if (c == ';') {
    state_ = State::kParameters;
    if (count_ == 0) BeginParameter();
    BeginParameter();
    return Action::kNone;
  }
  if (IsPrivateLeader(c) && at_start) {
    // A private sequence: the local screen has none of them.
    state_ = State::kPrivateParameters;
    return Action::kNone;
  }
  if (IsIntermediate(c)) {
    state_ = State::kSequenceIntermediate;
    return Action::kNone;
  }
  // Anything else ends the sequence: a final character is carried out; a
  // leader among the parameters, or a character past the ASCII range (where
  // terminals do not agree), breaks it off unseen.
  state_ = State::kText;
  if (!IsFinal(c)) return Action::kNone;
  final_ = c;
  return Action::kFinal;
}

// The next parameter starts at 0. Parameters past the last one begun are
// never read, so each is cleared only when it begins.
void AnsiParser::BeginParameter() {
  if (count_ > kMaxAnsiParameters) return;
  ++count_;
  if (count_ <= kMaxAnsiParameters) parameters_[static_cast<size_t>(count_)] = 0;
}

AnsiParser::Action AnsiParser::AddDigit(uint8_t digit) {
  if (count_ == 0) BeginParameter();
  if (count_ > kMaxAnsiParameters) return Action::kNone;
  uint8_t& value = parameters_[static_cast<size_t>(count_)];
  // A digit that would pass the largest parameter abandons the whole sequence.
  if (unsigned{value} * 10 + digit > kMaxAnsiParameterValue) {
    state_ = State::kText;
    return Action::kNone;
  }
  value = static_cast<uint8_t>(value * 10 + digit);
  return Action::kNone;
}

bool AnsiParser::StartsPlainSequence(std::string_view text) const {
  if (state_ != State::kText || text.size() < 2 || text[0] != static_cast<char>(kEscape) || text[1] != '[') {
    return false;
  }
  int count = 1;
  unsigned value = 0;
  for (const char c : text.substr(2)) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + static_cast<unsigned>(c - '0');
      if (value > kMaxAnsiParameterValue) return false;
    } else if (c == ';') {
      if (++count > kMaxAnsiParameters) return false;
      value = 0;
    } else {
      return false;
    }
  }
  return true;
}

size_t AnsiParser::TakePlainSequence(std::string_view text) {
  if (state_ != State::kText || text.size() < 3 || text[0] != static_cast<char>(kEscape) || text[1] != '[') return 0;
  // Parameters as AddDigit and ";" number them: the first digit or ";"
  // begins parameter 1, each ";" the next. The parameters are written as
  // they come; when the text is not a plain sequence after all, Add reads it
  // again and rewrites each one as it begins.
  int count = 0;
  unsigned value = 0;
  for (size_t at = 2; at < text.size(); ++at) {
    const auto c = static_cast<uint8_t>(text[at]);
    if (c >= '0' && c <= '9') {
      if (count == 0) count = 1;
      value = value * 10 + (c - '0');
      if (value > kMaxAnsiParameterValue) return 0;
    } else if (c == ';') {
      if (count == 0) count = 1;
      if (count == kMaxAnsiParameters) return 0;
      parameters_[static_cast<size_t>(count++)] = static_cast<uint8_t>(value);
      value = 0;
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      if (count > 0) parameters_[static_cast<size_t>(count)] = static_cast<uint8_t>(value);
      count_ = count;
      final_ = c;
      return at + 1;
    } else {
      return 0;
    }
  }
  return 0;  // the sequence goes on in the next write
}

std::pair<size_t, AnsiParser::Action> AnsiParser::AddToSequence(std::string_view text) {
  size_t taken = 0;
  while (taken < text.size() && state_ != State::kText) {
    const Action action = Add(static_cast<uint8_t>(text[taken++]));
    if (action != Action::kNone) return {taken, action};
  }
  return {taken, Action::kNone};
}

uint8_t AnsiParser::parameter(int number) const {
  if (number < 1 || number > count()) return 0;
  return parameters_[static_cast<size_t>(number)];
}

void AnsiParser::Reset() { *this = AnsiParser{}; }

namespace {

// A caller's terminal keeps a tab stop every eight columns and never wraps
// for one: the last stop is the window's right edge.
constexpr int kTabStopDistance = 8;

void MoveToNextTabStop() {
  platform::LocalScreen& screen = platform::Screen();
  const int width = screen.window().right - screen.window().left + 1;
  const int next = (screen.CursorColumn() - 1) / kTabStopDistance * kTabStopDistance + kTabStopDistance + 1;
  screen.GoTo(std::min(next, width), screen.CursorRow());
}

// A control character inside a sequence, as the caller's terminal takes it:
// BEL, BS, LF and CR act, TAB moves to the next tab stop, the others are
// ignored. Between sequences TAB goes to the local console, which draws
// it as a glyph: it moves only here.
void CarryOutControl(uint8_t c) {
  if (c == platform::ascii::kTab) {
    MoveToNextTabStop();
  } else if (c != kEscape && IsConsoleControl(c)) {
    platform::Screen().Write(c);
  }
}

void Act(AnsiParser& parser, AnsiParser::Action action, uint8_t c) {
  switch (action) {
    case AnsiParser::Action::kDraw: Draw(c); break;
    case AnsiParser::Action::kNone: break;
    case AnsiParser::Action::kFinal: CarryOut(parser); break;
    case AnsiParser::Action::kControl: CarryOutControl(c); break;
  }
}

void Take(AnsiParser& parser, uint8_t c) { Act(parser, parser.Add(c), c); }

constexpr uint8_t kFirstPrintable = 0x20;  // space; everything below is a control character
bool IsControlCharacter(uint8_t c) { return c < kFirstPrintable; }

// The held start of a sequence goes to the parser one character at a
// time, as it would have without the hold.
void GiveHeldToParser() {
  AnsiStageState& state = State();
  const size_t held = state.HeldSize;
  state.HeldSize = 0;
  for (size_t i = 0; i < held; ++i) Take(state.parser, static_cast<uint8_t>(state.Held[i]));
}

// Carries out the plain sequence the parser has just taken from the start
// of the text, plain characters long; key is the memo's for it.
void CarryOutPlain(AnsiParser& parser, const SequenceMemo::Key& key, size_t plain) {
  platform::LocalScreen& screen = platform::Screen();
  if (parser.final_character() != kSGR) {
    const Move move = MoveOf(parser);
    CarryOutMove(screen, move);
    Memo().Keep(key, plain, move);
  } else if (const std::optional<Rendition> rendition = SequenceRendition(parser)) {
    SetRenditionAttribute(rendition->ApplyTo(screen.attribute()));
    Memo().Keep(key, plain, *rendition);
  } else {
    SelectGraphicRendition(parser);
  }
}

// Whether the rest of the text, which the memo found no key in, holds no
// final character for the sequence it starts: the key is looked for up to
// the text's end when the text is long enough, and what has no byte of 0x40
// or above past the "[" cannot be a plain sequence yet.
bool CutShort(const SequenceMemo::Key& key, std::string_view text, std::string_view rest) {
  return key.length == 0 && text.size() >= SequenceMemo::kLongest && rest.size() < SequenceMemo::kLongest &&
         rest.size() >= 2 && rest[1] == '[';
}

// Carries out a sequence the memo knows.
void CarryOutKnown(const SequenceMemo::Entry& known, platform::LocalScreen& screen, ScreenState& terminal) {
  if (known.move.final == kSGR) {
    const TextAttribute attribute = known.rendition.ApplyTo(screen.attribute());
    screen.SetAttribute(attribute);
    terminal.CallerAttribute = attribute;  // the caller's terminal got the same sequence
  } else {
    CarryOutMove(screen, known.move);
  }
}

// A sequence held from the last text, with the start of this one: when it
// is whole now, it is carried out, and the result is how many characters of
// the text it took; otherwise the held characters go to the parser as they
// would have, and the text is taken from its start.
size_t TakeHeld(std::string_view text) {
  AnsiStageState& state = State();
  std::array<char, 2 * kMostHeld> joined{};
  const size_t held = state.HeldSize;
  const size_t more = std::min(text.size(), joined.size() - held);
  std::copy_n(state.Held.begin(), held, joined.begin());
  std::copy_n(text.begin(), more, joined.begin() + static_cast<std::ptrdiff_t>(held));
  const std::string_view both(joined.data(), held + more);
  const SequenceMemo::Key key = SequenceMemo::KeyAt(both, 0);
  // The held characters end before the final one: a sequence found is
  // whole only with this text.
  if (const auto* known = Memo().Find(key)) {
    state.HeldSize = 0;
    CarryOutKnown(*known, platform::Screen(), Terminal());
    return known->length - held;
  }
  if (const size_t plain = state.parser.TakePlainSequence(both); plain > held) {
    state.HeldSize = 0;
    CarryOutPlain(state.parser, key, plain);
    return plain - held;
  }
  GiveHeldToParser();
  return 0;
}

}  // namespace

void AnsiStage(uint8_t c) {
  if (State().HeldSize > 0) GiveHeldToParser();
  Take(State().parser, c);
}

void AnsiStageText(std::string_view text) {
  AnsiParser& parser = State().parser;
  platform::LocalScreen& screen = platform::Screen();
  ScreenState& terminal = Terminal();
  // Insert mode moves the line for each character, so it goes one by one.
  // Only an AVATAR command switches it, and none is carried out in here.
  size_t at = State().HeldSize > 0 ? TakeHeld(text) : 0;
  if (terminal.InsertMode) {
    for (; at < text.size(); ++at) Take(parser, static_cast<uint8_t>(text[at]));
    return;
  }
  while (at < text.size()) {
    if (!parser.in_text()) {
      const auto [taken, action] = parser.AddToSequence(text.substr(at));
      at += taken;
      if (taken > 0) Act(parser, action, static_cast<uint8_t>(text[at - 1]));
      continue;
    }
    // Between sequences: each way below but the last leaves the parser
    // there, so its state is looked at again only after that one.
    while (at < text.size()) {
      // What is left of the text: at is inside it.
      const std::string_view rest(text.data() + at, text.size() - at);
      // Every character up to the next control character is stored as it is.
      const auto first = static_cast<uint8_t>(rest.front());
      if (!IsControlCharacter(first)) {
        const size_t stored = platform::LengthBefore(rest, kFirstPrintable, -1, IsControlCharacter);
        screen.WriteStored(rest.substr(0, stored));
        at += stored;
      } else if (first != kEscape) {
        // BEL, BS, LF and CR act, the other control characters show as glyphs.
        screen.Write(first);
        ++at;
      } else if (const SequenceMemo::Key key = SequenceMemo::KeyAt(text, at); const auto* known = Memo().Find(key)) {
        CarryOutKnown(*known, screen, terminal);
        at += known->length;
      } else if (const size_t plain = CutShort(key, text, rest) ? 0 : parser.TakePlainSequence(rest); plain > 0) {
        CarryOutPlain(parser, key, plain);
        at += plain;
      } else if (rest.size() <= kMostHeld && parser.StartsPlainSequence(rest)) {
        // Cut short by the end of the text: the next text most often
        // completes it.
        AnsiStageState& state = State();
        std::copy(rest.begin(), rest.end(), state.Held.begin());
        state.HeldSize = static_cast<uint8_t>(rest.size());
        at = text.size();
      } else {
        Take(parser, static_cast<uint8_t>(text[at++]));
        break;
      }
    }
  }
}

void ResetAnsiStage() {
  State() = AnsiStageState{};
  Memo() = SequenceMemo{};
}

}  // namespace quelm
