// The terminal of a POSIX system: termios raw mode, poll and read, write,
// TIOCGWINSZ, and the job-control signals.
//
// While held: a resize (SIGWINCH) asks for a repaint; a stop from outside
// (kill -TSTP) gives the terminal back while the program stands still, and on
// continuing (after any stop) it is taken again and a repaint asked for. The
// restore is registered with platform::SetTerminalRestore, so that signals,
// crashes and StopProgram put the terminal back too. One at a time.
// A read waits with every signal let through only inside the wait (ppoll):
// a resize or an end signal that came just before it still ends it, so a
// wait may have no time limit.
#pragma once

#include "platform/terminal_io.h"

namespace platform {

class PosixTerminal : public TerminalIo {
 public:
  // A descriptor that is not a terminal ends the program (exit status 2).
  PosixTerminal(int inFd, int outFd);
  ~PosixTerminal() override;
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  static bool StdioIsTerminal();  // standard input and output both are one
  // One line on stderr saying a terminal is needed; exit status 2.
  [[noreturn]] static void RefuseWithoutTerminal();

  void Hold(const std::string& take, const std::string& restore) override;
  void Release() override;
  int Read(uint8_t* buffer, int size, int timeoutMs) override;
  void Write(const std::string& bytes) override;
  bool Size(int& columns, int& rows) override;
  bool TakeRepaint() override;
  long long NowMs() override;
  void Sleep(int milliseconds) override;

 private:
  int in_, out_;
};

}  // namespace platform
