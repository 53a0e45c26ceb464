// Internal to the record store (its public face: table.h and status.h).
// Data files: fixed-length records addressed by number, record 0 a header,
// deleted records chained into a last-in first-out free list.
//
// Header (record 0), little-endian:
//   0  int32  FreeHead    first free record, -1 when none
//   4  int32  FreeCount   records on the free list
//   8  int32  RootPage    index files: root page; data files: 0
//  12  uint16 RecordSize
//  14  ...    zero
// A free record holds the number of the next free record in bytes 0..3.
// The header reaches the disk only at make and close (and at a table
// operation's end, which flushes it so a crash loses little).
//
// Only a file that cannot be made or opened is reported in StoreOk; every
// other failure stops the program through the fatal report (store/fatal.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files.h"

namespace store {

constexpr int MaxDataRecSize = 54;
constexpr int MinRecordSize = 14;
constexpr int RecordBufferSize = 286;
constexpr std::size_t MaxFileNameLen = 66;  // longer names are cut

struct TableChange;

struct RecordFile {
  platform::RecFile file;
  std::string name;  // at most MaxFileNameLen characters
  int32_t FreeHead = 0;
  int32_t FreeCount = 0;
  int32_t RootPage = 0;
  uint16_t RecordSize = 0;
  int32_t RecordCount = 0;  // records including the header
  // Set once the header was written new or read and found to fit; only then
  // does closing write it back, so a file that failed to open is never
  // overwritten by the fatal hook's close.
  bool HeaderValid = false;
  // The change of the table operations in progress, which every write of
  // the file goes into and every read looks at first; none outside one.
  TableChange* change = nullptr;
};

void MakeFile(RecordFile& f, const std::string& name, uint16_t recordSize);
// MakeFile's file step: outside a change the file is created or emptied;
// inside TACreate's change it is opened as it stands, or left to be made.
int MakeOrKeep(RecordFile& f, uint16_t recordSize);
void OpenFile(RecordFile& f, const std::string& name, uint16_t recordSize);
void CloseFile(RecordFile& f);
void AddRec(RecordFile& f, int32_t& recordNo, const void* data);
void DeleteRec(RecordFile& f, int32_t recordNo);
void GetRec(RecordFile& f, int32_t recordNo, void* buffer);
// GetRec's case that cannot fail, GetHeldRec, is inline in store/held_read.h;
// this is the trail it gives for a GetRec inside the caller's trace.
extern const char* const kGetRecTrail[];
// GetRec without the copy where the file's cache holds the record: its
// bytes, there or in `buffer` (RecordSize bytes), valid until the next
// operation on a file.
const uint8_t* ViewRec(RecordFile& f, int32_t recordNo, uint8_t* buffer);
void PutRec(RecordFile& f, int32_t recordNo, const void* data);
// A hint that record n is about to be read (platform::FilePrefetch).
void PrefetchRec(const RecordFile& f, int32_t recordNo);

// Internal operations, shared with the index files.
void NewRecord(RecordFile& f, int32_t& recordNo);
void WriteNewHeader(RecordFile& f, uint16_t recordSize);
void ReadHeader(RecordFile& f);
void FlushHeader(RecordFile& f);

// Decoding of the on-disk forms for readers outside the store (the checker).
void UnpackHeader(RecordFile& f, const uint8_t* record);  // the four header fields
int32_t FreeLink(const uint8_t* record);                  // a free record's next link

}  // namespace store
