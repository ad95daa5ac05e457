// The sysop's console on a terminal: keys read in raw mode and decoded as
// the BIOS gives them, the local screen drawn on the alternate screen, and
// the terminal put back as it was found at every end, also from a signal
// handler.
//
// A terminal smaller than the 80 x 25 screen shows one line that says so
// instead of a cut-off screen, and the screen again as soon as the window is
// large enough; the door runs on meanwhile. When the door is stopped from
// outside (SIGTSTP) the terminal is put back first, and when it goes on in
// the terminal's foreground it takes the terminal again and redraws it all.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/key_decoder.h"
#include "platform/terminal_renderer.h"

namespace quelm::platform {

// The notice a terminal too small for the screen shows, "... 70 x 20".
constexpr std::string_view kTooSmallNotice = "Quelm needs 80 x 25; this terminal is ";

// How often a door continued in the background looks whether it is the
// terminal's foreground job again: a second is soon enough for a sysop who
// typed fg, and costs nothing measurable.
constexpr int64_t kForegroundCheckNanoseconds = 1'000'000'000;

// Keys decoded but not yet read. A burst beyond this (a long paste) is cut
// off, as the BIOS drops keys when its buffer is full; the buffer only fills
// from one read at a time, so this is never reached by typing.
constexpr size_t kMaxQueuedKeys = 512;

class TerminalConsole final : public Console {
 public:
  // Takes over an open terminal descriptor (and closes it at the end): raw
  // mode, alternate screen. Nothing when it is no terminal, or when another
  // terminal console is open (the saved state for the signal handlers is
  // kept once per process).
  static std::unique_ptr<TerminalConsole> Open(int descriptor);
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  bool KeyPressed() override;
  BiosKey ReadKey() override;
  void Present(const LocalScreen& screen) override;
  int InputDescriptor() const override;
  int64_t WakeDeadline() const override;
  void Suspend() override;
  void Resume() override;
  int ChildTerminal() const override;
  void Restore() override;
  void WriteAfterRestore(std::string_view text) override;

 private:
  explicit TerminalConsole(int descriptor) : descriptor_(descriptor) {}
  // Gives the terminal back in the mode it was found in, and takes it again
  // in raw mode with everything redrawn: around a child program, a stop
  // from outside, and at the end.
  void GiveTerminalBack();
  bool TakeTerminal();
  // After a stop: the terminal is taken again once the door is in its
  // foreground (a door continued in the background would be stopped again
  // by its first change of the terminal's modes).
  void TakeTerminalAfterStop();
  void ReadWindowSize();
  bool WindowTooSmall() const;
  void DrawTooSmallNotice();
  bool InputCheckDue();
  void ReadInput();
  void TakeDecoded();
  void WriteAll(const std::string& bytes);
  bool SendUnsent();

  int descriptor_;
  KeyDecoder decoder_;
  TerminalRenderer renderer_;
  std::deque<BiosKey> keys_;
  std::vector<BiosKey> decoded_;
  std::string output_;
  // What the terminal has not taken yet: a terminal nobody reads (a stalled
  // remote session) fills up, and the door must not wait for it.
  std::string unsent_;
  int64_t last_input_nanoseconds_ = 0;
  int64_t last_check_ = 0;        // coarse monotonic nanoseconds of the last look
  uint64_t waits_at_check_ = 0;   // WaitsEnded() then
  uint64_t presented_generation_ = 0;
  bool redraw_pending_ = true;
  // The window's size; 0 when the terminal does not tell it (then the
  // screen is drawn as for a large enough one).
  int columns_ = 0;
  int rows_ = 0;
  bool child_has_terminal_ = false;  // between Suspend and Resume
  // Continued while another job has the terminal: it is taken once the
  // door is the foreground job again.
  bool waiting_for_foreground_ = false;
  bool restored_ = false;            // Restore was called: the door is ending
  bool input_closed_ = false;   // the terminal hung up: no more keys
  bool output_closed_ = false;  // writing failed: nothing more is drawn
};

// The console DOOR_CONSOLE asks for: `auto` (or unset) is the controlling
// terminal, unless there is none or it is the caller's line (a FOSSIL_COM<n>
// of `stdio` while descriptor 0 or 1 is that terminal, or a device path or
// `fd:N` naming it); `none` is headless; anything else is the path of a
// terminal device. Nothing (headless: the caller installs no console) when
// headless is chosen or the terminal cannot be opened.
std::unique_ptr<Console> OpenConsoleFromEnvironment();

// True when the automatic choice would take a controlling terminal that is
// also the door's standard input and output while no FOSSIL_COM<n> names it.
// Whose terminal that is only the session tells: a BBS that runs its doors
// on the caller's pseudo-terminal leaves it so without setting the line, a
// sysop starting a local session from a shell too.
bool ConsoleDependsOnSession();
// Whether a caller's line, given as FOSSIL_COM<n> gives it, is the
// controlling terminal.
bool LineIsControllingTerminal(std::string_view line);

}  // namespace quelm::platform
