// A table's undo log: for every batch the application asks it of
// (TANoteUndo), one record of the bytes the batch found and the bytes it
// left, in both files, with the application's note. The log is written as
// part of the batch, through the table's journal, so a kill or a power cut
// keeps the batch and its record both or neither. A record applied
// backwards gives the files byte for byte as they were before the batch;
// forwards, as the batch left them.
//
// Bound: past kUndoLogBytes the oldest records go, in the same batch, until
// at most half of it is left; a batch whose record alone would take more
// than kUndoRecordMax is not recorded (its commit goes on).
//
// A log that cannot be opened (missing, a link, not a regular file) or read
// never stops the table: the batches go on unrecorded. This header is part
// of the store's public face, with table.h and status.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

namespace store {

constexpr int64_t kUndoLogBytes = int64_t{4} << 20;
constexpr int64_t kUndoRecordMax = int64_t{1} << 20;

struct UndoWrite {
  uint8_t file = 0;  // 0 the data file, 1 the index file
  int64_t offset = 0;
  bool hadBytes = false;            // the file reached this far before the batch
  std::vector<uint8_t> before, after;  // before: only when hadBytes
};

struct UndoRecord {
  std::string note;
  int64_t lengthBefore[2] = {0, 0};
  int64_t lengthAfter[2] = {0, 0};
  std::vector<UndoWrite> writes;
};

// The records of the log at `name`, oldest first. False, with `problem`,
// when it cannot be read or holds bytes that are no whole record (the
// records before them are still given).
bool ReadUndoLog(const std::string& name, std::vector<UndoRecord>& records, std::string& problem);

// Takes the batch back (forward: makes it again) on the two files'
// contents, `files[0]` the data file's and `files[1]` the index file's.
// False, and both left as they were, when they are not as the batch left
// them (forward: as it found them).
bool ApplyUndoRecord(const UndoRecord& record, bool forward, std::vector<uint8_t>* files[2]);

// ---- internal to the store ------------------------------------------------

// The log of an open table.
struct UndoLogFile {
  std::string name;  // empty: the table keeps none
  platform::RecFile file;
  int64_t length = 0;  // as the journal knows it
  bool usable = false;
  bool written = false;  // to be flushed before the journal goes
};

std::vector<uint8_t> EncodeUndoRecord(const UndoRecord& record);

// The writes that add `record` to a log of `length` bytes whose content is
// read through `log`, dropping the oldest records past the bound; the new
// length in `newLength`. False when the log cannot be read.
struct LogWrite {
  int64_t offset;
  std::vector<uint8_t> bytes;
};
bool PlanLogAppend(platform::RecFile& log, int64_t length, const std::vector<uint8_t>& record,
                   std::vector<LogWrite>& writes, int64_t& newLength);

}  // namespace store
