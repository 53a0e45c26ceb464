// Every way the program ends. Whatever the cause, the terminal is restored
// first (the terminal layer registers how), and only then are messages for the
// user written, to stderr, so that they stay readable.
#pragma once

#include <string>

namespace platform {

// Registered by the terminal layer while it holds the terminal; safe to call
// more than once, and from a signal handler.
using RestoreFn = void (*)();
void SetTerminalRestore(RestoreFn restore);
void RestoreTerminalNow();

// Restores the terminal, writes `message` (when not empty) and a newline to
// stderr, and ends the program with `exitCode`.
[[noreturn]] void StopProgram(int exitCode, const std::string& message = "");

// The run-time error report of a failed level-file operation: one line naming
// the operation, the file, the result code and its text; exit status 1.
[[noreturn]] void RunTimeError(const std::string& operation,
                               const std::string& file, int code);

// Installs handlers so that SIGTERM, SIGHUP, SIGINT, SIGQUIT, crash signals
// and uncaught exceptions also restore the terminal. Crash signals are
// re-raised after the restore.
void InstallStopHandlers();

}  // namespace platform
