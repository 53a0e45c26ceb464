// The operating system's side of a terminal: the small part that a new
// system replaces. It switches raw mode on and off, reads with a time limit,
// writes, tells the size and reports what signals did to the screen. What the
// bytes mean (frames, keys, bells) is the portable part's (terminal_console).
#pragma once

#include <cstdint>
#include <string>

namespace platform {

class TerminalIo {
 public:
  virtual ~TerminalIo() = default;

  // Raw mode on, then `take` written. `restore` is what puts the terminal
  // back; it is kept for every way out (a stop, a signal, a crash) until
  // Release, which writes it and switches raw mode off.
  virtual void Hold(const std::string& take, const std::string& restore) = 0;
  virtual void Release() = 0;

  // Waits up to `timeoutMs` (-1: no limit) for input and reads what is
  // there; 0 when nothing came in time or a signal broke the wait. A
  // terminal that has gone away ends the program.
  virtual int Read(uint8_t* buffer, int size, int timeoutMs) = 0;
  virtual void Write(const std::string& bytes) = 0;
  // False when the size cannot be told.
  virtual bool Size(int& columns, int& rows) = 0;
  // True once after the screen's content became unknown (a resize, a return
  // from a stop); the next frame is then drawn in full.
  virtual bool TakeRepaint() = 0;

  virtual long long NowMs() = 0;  // a clock that never goes back
  virtual void Sleep(int milliseconds) = 0;
};

}  // namespace platform
