// The real console: a POSIX terminal driven by escape sequences.
//
// While a TerminalConsole exists it holds the terminal: raw mode (no echo,
// no line editing, no signals from keys, so Ctrl+C arrives as code 3), the
// alternate screen, automatic wrap off. It owns the 80x25 cell buffer the kit
// writes into and shows it, by difference, whenever the program waits for a
// key or pauses (KeyWaiting, ReadKey, Wait); the screen sits at the top left,
// a terminal smaller than 80x25 gets a notice to enlarge it until it is, and
// a resize repaints in full.
//
// A stop from outside (kill -TSTP) gives the terminal back while the program
// stands still; on continuing (after any stop) it is taken again and the
// screen repainted in full.
//
// Every way out puts the terminal back as it was (cooked mode, main screen,
// cursor visible, colours reset, keyboard mode off): the destructor, and the
// restore it registers with platform::SetTerminalRestore for stops, signals
// and crashes. Only one TerminalConsole may exist at a time.
//
// Environment: NO_COLOR, or a TERM that shows no colour, makes the display
// monochrome; COLORTERM truecolor or 24bit selects the exact VGA palette;
// TERM=linux sets the bell's pitch and length before ringing.
//
// Sound: a tone started from silence rings the terminal bell once (so a
// three-tone warning is one ring); the 2000 Hz key click stays silent.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "platform/key_decoder.h"
#include "platform/renderer.h"
#include "screen/console.h"

namespace platform {

// The one-line notice shown while the terminal is smaller than 80x25: the
// fullest wording that fits in `columns`, with the size it has now.
std::string EnlargeNotice(int columns, int rows);

class TerminalConsole : public screen::Console {
 public:
  // Takes the terminal on these descriptors; a descriptor that is not a
  // terminal ends the program through RefuseWithoutTerminal.
  explicit TerminalConsole(int inFd = 0, int outFd = 1);
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  // Whether standard input and output are both a terminal.
  static bool StdioIsTerminal();
  // One line on stderr saying a terminal is needed; exit status 2.
  [[noreturn]] static void RefuseWithoutTerminal();

  // screen::Console
  uint8_t* Cells() override { return cells_; }
  bool IsMonochrome() override { return mode_ == ColourMode::Monochrome; }
  void SetCursorPos(int column, int row) override;
  void SetCursorShape(int firstLine, int lastLine) override;
  void SetVideo(bool on) override { videoOn_ = on; }
  bool KeyWaiting() override;
  uint8_t ReadKey() override;
  bool CtrlHeld() override { return lastCtrl_; }
  void StartTone(int hertz) override;
  void StopTone() override;
  void Wait(int milliseconds) override;
  platform::ClockReading Clock() override;

 private:
  // Shows the cells (and sends `extra` after them, in the same write).
  void Present(const std::string& extra = "");
  void WaitUntilLargeEnough();
  // Takes what the terminal sent, waiting up to `timeoutMs` for the first
  // byte (-1: no limit); an escape left hanging long enough becomes a key.
  void ReadInput(int timeoutMs);
  int EscapeWaitLeft() const;  // ms before a pending escape counts; -1 none
  std::string BellBytes(int hertz, int milliseconds) const;

  int in_, out_;
  ColourMode mode_;
  bool linuxConsole_;
  uint8_t cells_[screen::kScreenBytes];
  Frame shown_;
  bool haveShown_ = false;  // false: the terminal's content is unknown
  bool videoOn_ = true;
  bool cursorVisible_ = true;
  int cursorColumn_ = 1, cursorRow_ = 1;
  KeyDecoder decoder_;
  std::deque<DecodedKey> keys_;
  long long escapeSince_ = -1;  // ms clock when the pending escape began
  bool lastCtrl_ = false;
  bool sounding_ = false;
  int bellHertz_ = 0;  // a ring waiting for its length (the next Wait)
};

}  // namespace platform
