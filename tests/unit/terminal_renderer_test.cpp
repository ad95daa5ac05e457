// The local screen drawn on a terminal, read back with libvterm.
#include "platform/terminal_renderer.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cp437.h"
#include "unit/terminal_screen_reader.h"

namespace quelm::platform {
namespace {

// A screen with every byte and every attribute somewhere on it.
LocalScreen VariedScreen() {
  LocalScreen screen;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const int n = (row - 1) * kScreenColumns + (column - 1);
      screen.At(column, row) = Cell{static_cast<uint8_t>(n % 256), static_cast<uint8_t>((n * 7 + row) % 256)};
    }
  }
  screen.GoTo(17, 9);
  return screen;
}

TEST(Cp437Test, GlyphsOfControlBytesAndTheUpperHalf) {
  const std::pair<uint8_t, char32_t> glyphs[] = {
      {0x00, U' '}, {0x01, U'☺'}, {0x03, U'♥'}, {0x06, U'♠'}, {0x0E, U'♫'}, {0x10, U'►'}, {0x18, U'↑'},
      {0x1B, U'←'}, {0x1F, U'▼'}, {'A', U'A'},  {0x7F, U'⌂'}, {0x80, U'Ç'}, {0xB0, U'░'}, {0xB3, U'│'},
      {0xC9, U'╔'}, {0xDB, U'█'}, {0xE1, U'ß'}, {0xE3, U'π'}, {0xFB, U'√'}, {0xFE, U'■'}, {0xFF, U'\u00A0'},
  };
  for (const auto& [byte, glyph] : glyphs) EXPECT_EQ(Cp437CodePoint(byte), glyph) << int{byte};
  EXPECT_EQ(Cp437Utf8(0xC9), "\xe2\x95\x94");
  EXPECT_EQ(Cp437Utf8('x'), "x");
  EXPECT_EQ(Cp437HighByte(U'é'), 0x82);
  EXPECT_EQ(Cp437HighByte(U'☺'), std::nullopt);  // control glyphs are not typed
  EXPECT_EQ(Cp437HighByte(U'A'), std::nullopt);
}

TEST(TerminalRendererTest, FramesMatchTheLocalScreen) {
  TerminalRenderer renderer;
  test::TerminalScreenReader terminal;
  LocalScreen screen = VariedScreen();
  std::string bytes;
  renderer.Render(screen, bytes);
  terminal.Write(bytes);
  EXPECT_EQ(terminal.Difference(screen), "");

  // One cell changes: the frame is that cell and the cursor, no more.
  screen.At(40, 12) = Cell{0xDB, 0x9E};
  bytes.clear();
  renderer.Render(screen, bytes);
  terminal.Write(bytes);
  EXPECT_EQ(terminal.Difference(screen), "");
  EXPECT_LE(bytes.size(), 30u) << bytes;

  // Nothing changed: nothing is sent.
  bytes.clear();
  renderer.Render(screen, bytes);
  EXPECT_EQ(bytes, "");

  // A scroll changes most cells; the cursor is hidden and moves.
  screen.SetWindow(Window{5, 3, 70, 20});
  screen.SetAttribute(0x1F);
  for (int i = 0; i < 30; ++i) {
    for (uint8_t c : std::string("scrolled text \xb1\xb2 ")) screen.Write(c);
    screen.Write('\r');
    screen.Write('\n');
  }
  screen.SetCursorVisible(false);
  bytes.clear();
  renderer.Render(screen, bytes);
  terminal.Write(bytes);
  EXPECT_EQ(terminal.Difference(screen), "");
  EXPECT_FALSE(terminal.CursorVisible());

  // The cursor comes back where the door left it.
  screen.SetCursorVisible(true);
  screen.GoTo(3, 4);
  bytes.clear();
  renderer.Render(screen, bytes);
  terminal.Write(bytes);
  EXPECT_EQ(terminal.Difference(screen), "");
}

TEST(TerminalRendererTest, SmallChangesInARowStaySmall) {
  TerminalRenderer renderer;
  test::TerminalScreenReader terminal;
  LocalScreen screen;
  std::string bytes;
  renderer.Render(screen, bytes);
  terminal.Write(bytes);
  // A clock field ticking over: two digits a few cells apart.
  for (uint8_t c : std::string("Time left: 12:01")) screen.Write(c);
  bytes.clear();
  renderer.Render(screen, bytes);
  terminal.Write(bytes);
  screen.At(12, 1).character = '3';
  screen.At(16, 1).character = '9';
  bytes.clear();
  renderer.Render(screen, bytes);
  terminal.Write(bytes);
  EXPECT_EQ(terminal.Difference(screen), "");
  EXPECT_LE(bytes.size(), 16u) << bytes;
}

TEST(TerminalRendererTest, FullRedrawPaintsOverAnUnknownTerminal) {
  TerminalRenderer renderer;
  LocalScreen screen = VariedScreen();
  std::string bytes;
  renderer.Render(screen, bytes);

  // A child program left junk and odd colours on the terminal.
  test::TerminalScreenReader terminal;
  terminal.Write(bytes);
  terminal.Write("\x1b[7;1;35;42mjunk everywhere\x1b[10;10Hmore\x1b[?25l");
  ASSERT_NE(terminal.Difference(screen), "");
  renderer.ForceFullRedraw();
  bytes.clear();
  renderer.Render(screen, bytes);
  terminal.Write(bytes);
  EXPECT_EQ(terminal.Difference(screen), "");
}

}  // namespace
}  // namespace quelm::platform
