// Internal to the record store. Its fatal stop and its operation trace.
//
// Every public record-store operation enters the trace with its own name and
// leaves it on every way out (TraceScope). A failed file operation sets
// errorCode and calls CheckIO, which ends the program through FatalError:
// the report file "TACCESS.ERR" is written, the terminal restored, two lines
// written to stderr, the application's FatalHook run once, and the program
// ends with exit status 1. A failure inside the hook ends it at once, with
// status 1 and no second report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/data_file.h"
#include "store/status.h"
#include "store/store_state.h"

namespace store {

// Entered and left on every operation, so both are inline.
inline void TraceEnter(const char* name) {
  StoreState& s = Store();
  ++s.TraceDepth;
  if (s.TraceDepth <= kTraceNames) s.TraceNames[s.TraceDepth - 1] = name;
  if (s.TraceDepth == 1) s.OuterOpName = name;
  s.CurrentOpName = name;
}

// The operation a failure belongs to is always the innermost one in
// progress: a header read that returned does not take the blame for the size
// check after it, nor a lookup for the table's check of what it found.
inline void TraceLeave() {
  StoreState& s = Store();
  --s.TraceDepth;
  if (s.TraceDepth >= 1 && s.TraceDepth <= kTraceNames)
    s.CurrentOpName = s.TraceNames[s.TraceDepth - 1];
}

struct TraceScope {
  explicit TraceScope(const char* name) { TraceEnter(name); }
  ~TraceScope() { TraceLeave(); }
  TraceScope(const TraceScope&) = delete;
  TraceScope& operator=(const TraceScope&) = delete;
};

// The text of an error number, empty when it has none.
std::string ErrorText(int code);

[[noreturn]] void FatalError(const std::string& fileName, int32_t recordNo);

// Nothing when errorCode is 0; otherwise FatalError with f's name.
inline void CheckIO(const RecordFile& f, int32_t recordNo) {
  if (Store().errorCode != 0) FatalError(f.name, recordNo);
}
// Sets errorCode to `code` and reports it against f.
[[noreturn]] void FailOn(const RecordFile& f, uint16_t code, int32_t recordNo);

// The lines of the report on the failure in errorCode.
std::vector<std::string> ErrorReportLines(const std::string& fileName, int32_t recordNo,
                                          const std::string& messagePart);

enum class ReportWritten { kWhole, kCutShort, kNotCreated };
// Writes the report to "TACCESS.ERR", replacing an existing one.
ReportWritten WriteErrorFile(const std::vector<std::string>& lines);

}  // namespace store
