/*
 * Ends the program on a store failure, after reporting the number left in errorCode. FatalError is
 * the single way out: it aborts a change in progress, builds the report from the error text, the
 * clock and the operation trace, writes it to file and stderr, then runs the hook. FailOn and
 * FatalFileDamage set errorCode first and then go down that path, so a direct caller of FatalError
 * must have set it already.
 */
#include "store/fatal.h"

#include <cstdio>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/program_stop.h"
#include "store/table_change.h"
#include "store/store_state.h"

namespace store {

namespace {

// An operation's name as the report shows it: at most 40 characters.
std::string OpName(const char* name) { return std::string(name).substr(0, 40); }

// _Exit runs no atexit handlers and no static destructors and need not flush streams, so buffered
// C output is flushed by hand first.
[[noreturn]] void EndProgram() {
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace

// Only the store's own codes are listed here; every other number falls through to the platform's
// result texts, and an empty result makes FatalError leave out the colon.
std::string ErrorText(int code) {
  switch (code) {
    case kRecordSizeTooBig: return "Record size is greater than MaxDataRecSize";
    case kRecordSizeTooSmall: return "Record size is too small";
    case kKeyLengthTooBig: return "Key length is greater than MaxKeyLen";
    case kDataRecordSizeDiffers: return "Data File created with different record size";
    case kIndexPageSizeDiffers: return "Index File created with different key or page size";
    case kNoMemoryForPageStack: return "Not enough memory for page stack";
    case kPageItemCountBad: return "Index page holds an impossible number of items";
    case kPageKeyTooLong: return "Index page holds a key longer than the key length";
    case kTreeTooDeep: return "Index tree is deeper than MaxLevels";
    case kRecordOutsideFile: return "Record number lies outside the file";
    case kPageNumberTooBig: return "Index page number is greater than 32767";
    case kJournalCannotBeApplied: return "Journal of an interrupted operation cannot be applied";
    case kJournalOfAnotherTable: return "Journal belongs to other files than the table's";
    case kTreeWouldGrowTooDeep: return "Insertion would give the index more than MaxLevels levels";
    case kFileShorterThanHeader: return "File is shorter than its header record";
    case kFileTooLarge: return "File holds more records than a record number can name";
    case kFreeListLeavesFile: return "Free list leads to a record outside the file";
    case kFreeListCycles: return "Free list runs in a cycle";
    case kFreeCountWrong: return "Free list length differs from FreeCount";
    case kFreeRecordInUse: return "A record on the free list is named by the index";
    case kRecordNamedTwice: return "A data record is named by two keys";
    case kKeysOutOfOrder: return "Index keys are out of order";
    case kPageReachedTwice: return "Index page is reached twice in the tree";
    case kLeavesAtTwoDepths: return "Index leaves lie at different depths";
    case kPageLinksMixed: return "Index page mixes leaf and inner links";
    case kFileLongerThanHeader: return "File is longer than its free list and index account for";
    case kDataHeaderHasRoot: return "Data file header holds a root page";
    default: return platform::ResultCodeText(code);
  }
}

void FailOn(const RecordFile& f, uint16_t code, int32_t recordNo) {
  Store().errorCode = code;
  FatalError(f.name, recordNo);
}

// messagePart follows the error number directly, so it must bring its own ": ". The clock numbers
// are not padded: five past nine and seven seconds reads 9:5:7. An empty fileName drops the record
// line as well, since a record number means nothing without its file.
std::vector<std::string> ErrorReportLines(const std::string& fileName, int32_t recordNo,
                                          const std::string& messagePart) {
  const StoreState& s = Store();
  platform::ClockReading now = platform::ReadClock();
  std::vector<std::string> lines;
  lines.push_back("Record Store Fatal Error generated at  " + std::to_string(now.hour) + ":" +
                  std::to_string(now.minute) + ":" + std::to_string(now.second) + " " +
                  std::to_string(now.month) + "/" + std::to_string(now.day) + "/" +
                  std::to_string(now.year));
  lines.push_back("");
  lines.push_back("Error " + std::to_string(s.errorCode) + messagePart);
  lines.push_back("");
  if (!fileName.empty()) {
    lines.push_back("File: " + fileName);
    lines.push_back("Record: " + std::to_string(recordNo));
  }
  lines.push_back("");
  lines.push_back("Error occured in procedure/function " + OpName(s.CurrentOpName));
  // The outermost operation is added only from the third trace level on; when DeleteRec, called on
  // its own, fails inside PutRec, the depth is 2 and PutRec alone is named.
  if (s.TraceDepth > 2) lines.push_back("As a result from a call to " + OpName(s.OuterOpName));
  return lines;
}

ReportWritten WriteErrorFile(const std::vector<std::string>& lines) {
  platform::TextFile report;
  if (platform::TextFileCreate(report, "TACCESS.ERR") != 0) return ReportWritten::kNotCreated;
  bool whole = true;
  // The write stands left of &&, so later lines are still tried after one has failed, while a
  // single failure keeps whole false to the end.
  for (const std::string& text : lines)
    whole = platform::TextFileWriteLine(report, text) == 0 && whole;
  whole = platform::TextFileClose(report) == 0 && whole;
  return whole ? ReportWritten::kWhole : ReportWritten::kCutShort;
}

void FatalFileDamage(const std::string& fileName, uint16_t code) {
  StoreState& s = Store();
  // A pending untraced read left a null-terminated list of operation names. Entering them now
  // makes the report name that read as the place of failure; a trail of "GetRec" alone adds one
  // level. Nothing leaves these levels again, because FatalError does not return.
  if (const char* const* trail = s.UntracedRead) {
    s.UntracedRead = nullptr;
    for (; *trail != nullptr; ++trail) TraceEnter(*trail);
  }
  // With the hook cleared, FatalError goes from the report straight to the end of the program.
  s.FatalHook = nullptr;
  s.errorCode = code;
  FatalError(fileName, 0);
}

void FatalError(const std::string& fileName, int32_t recordNo) {
  StoreState& s = Store();
  // InFatal is set only just before the hook runs, so arriving here with it set means the hook
  // itself failed, for instance while closing a file. Ending at once prevents endless recursion
  // and keeps the first report from being overwritten.
  if (s.InFatal) EndProgram();
  if (s.changing != nullptr) AbortChange(*s.changing);
  std::string message = ErrorText(s.errorCode);
  if (!message.empty()) message = ": " + message;
  const std::vector<std::string> report = ErrorReportLines(fileName, recordNo, message);
  const ReportWritten written = WriteErrorFile(report);

  // The terminal is restored before anything is printed, so that the message appears on the
  // restored screen.
  platform::RestoreTerminalNow();
  std::fprintf(stderr, "%u%s\n%s\n", static_cast<unsigned>(s.errorCode), message.c_str(),
               written != ReportWritten::kNotCreated ? "See TACCESS.ERR for more information"
                                                     : "Could not create error file TACCESS.ERR");
  // A report that did not reach its file (a full disk, say) is not lost.
  if (written != ReportWritten::kWhole)
    for (const std::string& text : report) std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);

  if (s.FatalHook != nullptr) {
    // Must be set before the call, or a failure inside the hook would start a second report and
    // call the hook again.
    s.InFatal = true;
    s.FatalHook();
  }
  EndProgram();
}

}  // namespace store
