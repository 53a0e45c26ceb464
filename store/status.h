// The record store's status, as the application and the tool see it: the
// two globals every operation reports through (StoreOk for the expected
// outcomes, errorCode for the error number of a failure), the error numbers
// of the record store, the fatal hook, the journal's sync policy and the
// table checker. With store/table.h this is the store's whole public face;
// every other store header is internal to the store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace store {

using HookFn = void (*)();

struct StoreStatus {
  bool StoreOk = true;
  uint16_t errorCode = 0;  // 0 = none; platform result codes lie below 1000
  HookFn FatalHook = nullptr;
};

// The status of the record store, one for the program.
StoreStatus& Status();

// Start-up of the record store: the status, the trace, the page stack and
// the record buffer are set to their initial values (too little memory
// stops the program with error 1005).
void StoreStartUp();

// The application's clean-up, run once by the fatal report (a procedure
// that closes its table).
void SetFatalHook(HookFn hook);

// Another program damaged a file under the store (cut a mapped file short):
// the fatal report with `code` against that file, without the application's
// hook, so that nothing more is written to the damaged files.
[[noreturn]] void FatalFileDamage(const std::string& fileName, uint16_t code);

// True while a record-store operation is under way or the fatal report
// runs: clean-up from a signal handler must leave the table alone then.
bool StoreBusy();

// Syncing on (the default): every batch is on disk when its commit
// returns, and survives a power cut. Off, for tests and bulk work: a kill
// still cannot tear a batch, a power cut may lose the latest ones.
void SetTableSync(bool durable);

// Record-store error numbers, shown by the fatal report with their texts.
enum StoreError : uint16_t {
  kRecordSizeTooBig = 1000,
  kRecordSizeTooSmall = 1001,
  kKeyLengthTooBig = 1002,
  kDataRecordSizeDiffers = 1003,
  kIndexPageSizeDiffers = 1004,
  kNoMemoryForPageStack = 1005,
  // A damaged file is refused before it can mislead the store.
  kPageItemCountBad = 1006,
  kPageKeyTooLong = 1007,
  kTreeTooDeep = 1008,
  kRecordOutsideFile = 1009,
  kPageNumberTooBig = 1010,
  kJournalCannotBeApplied = 1011,
  kJournalOfAnotherTable = 1012,  // also: of other files than these
  kTreeWouldGrowTooDeep = 1013,
  kFileShorterThanHeader = 1014,
  kFileTooLarge = 1015,
  kFreeListLeavesFile = 1016,
  kFreeListCycles = 1017,
  kFreeCountWrong = 1018,
  kFreeRecordInUse = 1019,
  kRecordNamedTwice = 1020,
  kKeysOutOfOrder = 1021,
  kPageReachedTwice = 1022,
  kLeavesAtTwoDepths = 1023,
  kPageLinksMixed = 1024,
  kFileLongerThanHeader = 1025,
  kDataHeaderHasRoot = 1026,
};

// Every way in which a table's two files break the store's rules, as lines
// of text; empty when the table is sound. The rules are those TAOpen
// refuses a table by, listed rather than stopped at: each such line starts
// with the name of the file it is about, as given here, and ends with the
// error number TAOpen stops with; the first line is the fault TAOpen stops
// at. The files are read as TAOpen would see them, in bounded memory; the
// program is never stopped: damaged files are what it is for.
std::vector<std::string> CheckTableFiles(const std::string& dataName, uint16_t recordSize,
                                         const std::string& indexName, uint8_t keyLength);

}  // namespace store
