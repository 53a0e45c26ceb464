// Every way the program ends. Whatever the cause, the terminal is restored
// first (the terminal layer registers how), and only then are messages for the
// user written, to stderr, so that they stay readable.
//
// Signals (InstallStopHandlers): every signal whose default action ends the
// process ends it with exit status 128 + the signal number, the terminal
// restored. While the console waits at safe points (SetSignalSafePoints),
// the end is put off to the next one (EndIfSignalled), where the cleanup is
// run first; a second signal before then, a signal with no safe point to
// come, and a real fault (SIGSEGV, SIGBUS, ... raised by the program itself)
// end the program at once without it. SIGPIPE and SIGXFSZ are ignored, so
// that a failed write is an error result and not the end. Stops and continues
// are the terminal layer's.
#pragma once

#include <string>

namespace platform {

// Registered by the terminal layer while it holds the terminal; safe to call
// more than once, and from a signal handler.
using RestoreFn = void (*)();
void SetTerminalRestore(RestoreFn restore);
void RestoreTerminalNow();

// Runs the cleanup (SetSignalCleanup), restores the terminal, writes
// `message` (when not empty) and a newline to stderr, and ends the program
// with `exitCode`.
[[noreturn]] void StopProgram(int exitCode, const std::string& message = "");

// The run-time error report of a failed level-file operation: one line naming
// the operation, the file, the result code and its text; exit status 1.
[[noreturn]] void RunTimeError(const std::string& operation,
                               const std::string& file, int code);

// Installs the signal handling described above and makes uncaught exceptions
// restore the terminal. Safe to call more than once.
void InstallStopHandlers();

// Run once, before StopProgram (and so RunTimeError) ends the program, or at
// a safe point before a signal does; it decides itself whether there is
// anything it may close. Null: nothing to run.
using CleanupFn = void (*)();
void SetSignalCleanup(CleanupFn cleanup);

// Whether safe points will come (the console sets it while it exists).
void SetSignalSafePoints(bool on);
// A safe point: when a signal asked the program to end, it ends here.
void EndIfSignalled();
bool SignalPending();

}  // namespace platform
