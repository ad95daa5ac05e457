// The sysop's console: the keyboard as the BIOS gives it, and a display that
// shows the local screen's cells. The real console is a terminal; tests and
// headless runs install others.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/event_wait.h"
#include "platform/local_screen.h"

namespace quelm::platform {

// A key as the BIOS keyboard service returns it: the character in the low
// byte, the scan code in the high byte. An extended key has character 0.
struct BiosKey {
  uint8_t character = 0;
  uint8_t scan_code = 0;
  bool operator==(const BiosKey&) const = default;
};

class Console {
 public:
  virtual ~Console() = default;
  // True when a key is waiting (never blocks).
  virtual bool KeyPressed() = 0;
  // The next key; only called after KeyPressed said yes.
  virtual BiosKey ReadKey() = 0;
  // Shows the screen's cells; draws only what changed since the last call.
  virtual void Present(const LocalScreen& screen) = 0;
  // A descriptor that becomes readable when keys arrive, or -1.
  virtual int InputDescriptor() const { return -1; }
  // The monotonic time (nanoseconds) by which the console wants to be asked
  // for a key again although no more input came (a lone ESC becomes the
  // ESC key after a pause), or kNoWakeDeadline.
  virtual int64_t WakeDeadline() const { return kNoWakeDeadline; }
  // Hands the terminal to a child program in its normal mode, and takes it
  // back (redrawing everything) afterwards.
  virtual void Suspend() {}
  virtual void Resume() {}
  // The terminal a child program gets as its standard streams, or -1 when
  // there is none (headless).
  virtual int ChildTerminal() const { return -1; }
  // Puts the terminal back as it was found. Safe to call more than once.
  virtual void Restore() {}
  // Writes text on the terminal as it was found, after Restore: the run
  // time's last words, which would otherwise vanish with the door's screen.
  virtual void WriteAfterRestore(std::string_view) {}
};

// The console of the process; a headless one until InstallConsole.
Console& TheConsole();
// Installs a console (nullptr puts the headless one back). The caller keeps
// it alive.
void InstallConsole(Console* console);
// True while no console is installed: the local screen is drawn nowhere a
// person sees it (a screen dump file aside).
bool ConsoleIsHeadless();

// A console that may only be opened once the door knows whose terminal it
// would draw on: the opener is kept, and OpenDeferredConsole runs it (once)
// when the session shows the terminal is the sysop's.
void DeferConsole(std::function<void()> open);
void OpenDeferredConsole();

// Draws the local screen on the console (and into the screen dump file, when
// DOOR_SCREEN_DUMP names one) if anything changed since the last call.
void PresentScreen();

}  // namespace quelm::platform
