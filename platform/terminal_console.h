// The real console: a terminal driven by ANSI escape sequences, on top of the
// operating system's part (platform/terminal_io.h), so that it runs on a
// fake one in the tests.
//
// While a TerminalConsole exists it holds the terminal: raw mode, the
// alternate screen, automatic wrap off, the keypad in numeric mode. It
// owns the 80x25 cell buffer the kit writes into and shows it, by difference,
// whenever the program waits for a key, pauses or asks (KeyWaiting, ReadKey,
// Wait, Present); the screen sits at the top left, and a repaint asked for by
// the OS part draws it in full. A terminal smaller than 80x25 gets a notice
// saying how large it is and must be until it is enlarged; keys typed
// meanwhile are thrown away, since nobody saw what they would act on.
//
// While a field is edited the terminal cursor stands on the field's cursor
// cell, a block in overwrite mode and a bar in insert mode, and it is
// hidden again when the edit ends (unless the kit shows its own cursor).
//
// Every way out puts the terminal back as it was (cooked mode, main screen,
// cursor visible in its own style, colours reset, keypad numeric, keyboard
// modes off): the
// destructor, and through the OS part every stop, signal and crash. Each
// wait is a safe point at which a signal may end the program
// (platform/program_stop.h).
//
// Environment: NO_COLOR, or a TERM that shows no colour, makes the display
// monochrome; COLORTERM truecolor or 24bit selects the exact VGA palette;
// TERM=linux sets the bell's pitch and length before ringing; ESCDELAY is
// how many milliseconds a lone Esc waits for the rest of a sequence (default
// 100), counted from the last byte received. TERM says whether blanks may
// go as erases (TMUX too, for a screen TERM).
//
// Sound: a tone started from silence rings the terminal bell once (so a
// three-tone warning is one ring); the key click stays silent.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "platform/console.h"
#include "platform/key_decoder.h"
#include "platform/renderer.h"
#include "platform/terminal_io.h"

namespace platform {

// The one-line notice shown while the terminal is smaller than 80x25: the
// fullest wording that fits in `columns`, with the size it has now.
std::string EnlargeNotice(int columns, int rows);

// What the console takes from the environment; each may be null.
struct TerminalEnv {
  const char* term = nullptr;
  const char* colorTerm = nullptr;
  const char* noColor = nullptr;
  const char* escDelay = nullptr;
  const char* tmux = nullptr;  // set inside tmux
  static TerminalEnv FromEnvironment();
};

constexpr int kDefaultEscapeWaitMs = 100;
// ESCDELAY as milliseconds; the default when unset or not a number.
int EscapeWaitFor(const char* escDelay);

class TerminalConsole : public Console {
 public:
  // The process's own terminal on standard input and output.
  TerminalConsole();
  // A terminal given by its OS part, which must outlive the console.
  TerminalConsole(TerminalIo& io, const TerminalEnv& env);
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  static bool StdioIsTerminal();
  [[noreturn]] static void RefuseWithoutTerminal();

  // Console
  uint8_t* Cells() override { return cells_; }
  bool IsMonochrome() override { return mode_ == ColourMode::Monochrome; }
  void SetCursorPos(int column, int row) override;
  void SetCursorShape(int firstLine, int lastLine) override;
  void SetFieldCursor(bool editing, int column, int row, bool insert) override;
  void SetVideo(bool on) override { videoOn_ = on; }
  void Present() override { Show(); }
  bool KeyWaiting() override;
  void AwaitKey(int milliseconds) override;
  uint8_t ReadKey() override;
  bool CtrlHeld() override { return lastCtrl_; }
  void StartTone(int hertz) override;
  void StopTone() override;
  void Wait(int milliseconds) override;
  void Click() override {}
  ClockReading Clock() override;

 private:
  void Start(const TerminalEnv& env);
  // Shows the cells (and sends `extra` after them, in the same write).
  void Show(const std::string& extra = "");
  void WaitUntilLargeEnough();
  // Takes what the terminal sent, waiting up to `timeoutMs` (-1: no limit);
  // an escape left hanging long enough after its last byte becomes a key.
  void ReadInput(int timeoutMs);
  int EscapeWaitLeft();  // ms before a pending escape counts; -1 none
  std::string BellBytes(int hertz, int milliseconds) const;

  std::unique_ptr<TerminalIo> ownIo_;
  TerminalIo& io_;
  ColourMode mode_ = ColourMode::Ansi16;
  bool linuxConsole_ = false;
  bool erase_ = false;  // the terminal erases characters (ECH)
  int escapeWaitMs_ = kDefaultEscapeWaitMs;
  uint8_t cells_[kScreenBytes];
  Frame shown_;
  bool haveShown_ = false;  // false: the terminal's content is unknown
  bool videoOn_ = true;
  bool cursorVisible_ = true;
  int cursorColumn_ = 1, cursorRow_ = 1;
  bool fieldEditing_ = false;  // the field cursor stands in for the cursor
  int fieldColumn_ = 1, fieldRow_ = 1;
  bool fieldInsert_ = false;
  KeyDecoder decoder_;
  std::deque<DecodedKey> keys_;
  long long lastByteAt_ = -1;  // ms clock of the pending escape's last byte
  bool lastCtrl_ = false;
  bool sounding_ = false;
  int bellHertz_ = 0;  // a ring waiting for its length (the next Wait)
};

}  // namespace platform
