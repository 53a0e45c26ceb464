// Internal to the record store. The journal: a redo log beside a table's
// two files (the data file's name with the extension ".JNL") that makes a
// batch of writes to them whole, and durable once it is committed. It deals
// only in files, offsets and bytes: file 0 and file 1, as the caller names
// them, and file 2, the table's undo log, where the table keeps one. The
// undo log is the least of them: a log that is not the file the journal
// was written for is left alone, and the other two are still made whole.
//
// Invariants (journal.cpp states the layout):
//   1. No byte of either file changes before the entry holding it is in the
//      journal, flushed to disk when syncing is on. A batch is committed
//      when its entry is.
//   2. Every entry since the journal's header was written is in the journal,
//      in order. Replaying all of them over the files gives the files as the
//      last committed batch left them, whatever part of the writes made in
//      place reached the disk: replay is idempotent.
//   3. The header is written only after both files were flushed, so a torn,
//      missing or foreign header means the files are whole without it.
//   4. An entry counts only when it carries the header's generation, the
//      next sequence number and a checksum chained from the one before: a
//      torn entry, and stale bytes after the last entry, end the journal.
//   5. Replay never touches files the journal does not belong to: every
//      4 KiB block that no entry writes must hash as the header recorded it,
//      and each file's length must lie between the lengths the header and
//      the entries give. Lengths and ranges are bounded by what a table's
//      files can hold and by the bytes the entries write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

namespace store {

constexpr int kJournalFiles = 3;
constexpr int kJournalLog = 2;  // the undo log's number
// Past this the journal is checkpointed after a commit: both files flushed
// and a new header written, which drops every entry.
constexpr int64_t kJournalCheckpointBytes = 1 << 20;

// One write of a batch: `size` bytes at `offset` of file 0, 1 or 2.
struct JournalWrite {
  uint8_t file = 0;
  int64_t offset = 0;
  const uint8_t* bytes = nullptr;
  uint32_t size = 0;
};

// The files a journal serves: open, or null while still to be made; the
// undo log's only when `count` is 3.
struct JournalFiles {
  int count = 2;
  platform::RecFile* file[kJournalFiles] = {nullptr, nullptr, nullptr};
  uint16_t recordSize[kJournalFiles] = {0, 0, 0};
};

// The block hashes of one file as the last header gave them, kept with
// the blocks written since, so that the next header hashes only those.
struct BlockHashes {
  const platform::RecFile* file = nullptr;  // the handle they are of; null: none kept
  int64_t length = 0;
  std::vector<uint64_t> hashes;
  std::vector<bool> stale;  // by block: written since the hash
};

// A journal in use: the header is written, entries follow it.
struct Journal {
  std::string name;
  platform::RecFile file;
  bool refused = false;  // the directory would not take it: changes go unjournaled
  bool started = false;  // the header is written for this generation
  bool madeFiles = false;  // a file was created since the directory was last flushed
  bool keep = false;       // an entry could not be carried out in place: left for the next open
  uint64_t generation = 0;
  int files = 2;  // the files of this generation's entries
  uint32_t entries = 0;
  uint64_t chain = 0;  // the checksum the next entry continues from
  int64_t end = 0;     // where the next entry goes
  int64_t length = 0;  // the journal file's, zeros past `end` once grown
  BlockHashes hashed[kJournalFiles];
  std::vector<uint8_t> entry;  // the last entry's bytes, its room kept for the next
};

// The checksum of the journal's header and entries, also used by the undo log.
uint64_t JournalSum(uint64_t seed, const uint8_t* bytes, std::size_t size);

// The data file's name with its extension replaced by ".JNL".
std::string JournalName(const std::string& dataName);

// Syncing: on (the default), a commit returns only once its entry is on
// disk; off, a kill still cannot tear a batch, a power cut may.
void SetJournalSync(bool on);
bool JournalSync();

// Makes the journal ready for entries: both files flushed, a header of a
// new generation written and flushed (over an empty journal, the first
// entry's flush takes it along; the journal created, and its directory
// flushed, where it was missing). False, with `code` set, when it
// failed; a directory that refuses the journal sets `refused` instead.
bool StartJournal(Journal& j, const JournalFiles& files, int& code);

// Appends the entry of one batch (the lengths both files have after it)
// and flushes it when syncing is on: the batch is committed on return 0.
int AppendEntry(Journal& j, const std::vector<JournalWrite>& writes, const int64_t lengthAfter[kJournalFiles]);
// Takes back the last entry appended (its writes could not be made and
// were undone): the batch is not committed.
int DropLastEntry(Journal& j, int64_t entryStart);

// Every file flushed, then a new header: the entries are dropped.
int CheckpointJournal(Journal& j, const JournalFiles& files);

// TAClose, once both files are closed (each close flushes its file): their
// directory flushed where a file was created, then the journal removed.
int FinishJournal(Journal& j);

// What a journal left by an earlier run holds, read by name before the
// files are opened; it reads only.
enum class JournalState {
  kNone,        // no journal, or one without committed entries
  kCommitted,   // committed entries that replay makes whole
  kForeign,     // entries for files other than these: never applied
  kUnreadable,  // cannot be opened or read as a regular file
};

// The view of one file that replaying the entries gives.
struct ReplayedFile {
  bool exists = false;  // after the replay
  int64_t length = 0;
  int64_t keepBelow = 0;  // the file's own bytes stay below this, zeros above
  std::vector<platform::OverlayRange> ranges;  // laid over them, in order
};

struct JournalReplay {
  JournalState state = JournalState::kNone;
  std::string why;  // for kForeign and kUnreadable
  uint16_t recordSize[kJournalFiles] = {0, 0, 0};
  ReplayedFile file[kJournalFiles];
  bool logApplies = false;  // file 2 is replayed too
};

// `names[2]` empty: the caller keeps no undo log, and the journal's writes
// to one are passed over.
JournalState ReadJournal(const std::string& journalName, const std::string names[kJournalFiles],
                         const uint16_t recordSizes[kJournalFiles], JournalReplay& replay);

// Replays committed entries into the files, flushes them, removes the
// journal. The name of what failed, or empty.
std::string ApplyReplay(const std::string& journalName, const std::string names[kJournalFiles],
                        const JournalReplay& replay);

}  // namespace store
