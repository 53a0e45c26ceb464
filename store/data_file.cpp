#include "store/data_file.h"

#include <climits>
#include <cstring>

#include "platform/byte_order.h"
#include "store/fatal.h"
#include "store/held_read.h"
#include "store/table_change.h"
#include "store/store_state.h"

namespace store {

namespace {

constexpr int kShortRead = 100;
constexpr int kShortWrite = 101;

// ---- header record, little-endian ----------------------------------------
//   0  int32  FreeHead
//   4  int32  FreeCount
//   8  int32  RootPage
//  12  uint16 RecordSize
//  14  ...    zero (written from the zeroed record buffer)
// A free record carries the next free record's number in bytes 0..3.

void PackHeader(const RecordFile& f, uint8_t* buf) {
  std::memset(buf, 0, RecordBufferSize);
  platform::PutInt32(buf + 0, f.FreeHead);
  platform::PutInt32(buf + 4, f.FreeCount);
  platform::PutInt32(buf + 8, f.RootPage);
  platform::PutInt16(buf + 12, f.RecordSize);
}

void Bind(RecordFile& f, const std::string& name) {
  TableChange* change = f.change;
  f = RecordFile{};
  f.change = change;
  f.name = name.substr(0, MaxFileNameLen);
}

}  // namespace

int MakeOrKeep(RecordFile& f, uint16_t recordSize) {
  // Within a change the file is only opened here, or left to be made at
  // the commit, which also cuts it to its new header.
  if (f.change == nullptr) return platform::FileCreate(f.file, f.name, recordSize);
  f.RecordSize = recordSize;
  const int code = platform::FileOpen(f.file, f.name, recordSize);
  return code == platform::kFileNotFound && !platform::NameTaken(f.name) ? 0 : code;
}

namespace {

void CheckRecordSize(const RecordFile& f, uint16_t recordSize) {
  if (recordSize > MaxDataRecSize) Store().errorCode = kRecordSizeTooBig;
  if (recordSize < MinRecordSize) Store().errorCode = kRecordSizeTooSmall;
  CheckIO(f, 0);
}

}  // namespace

int32_t FreeLink(const uint8_t* record) { return platform::GetInt32(record); }

void UnpackHeader(RecordFile& f, const uint8_t* buf) {
  f.FreeHead = platform::GetInt32(buf + 0);
  f.FreeCount = platform::GetInt32(buf + 4);
  f.RootPage = platform::GetInt32(buf + 8);
  f.RecordSize = platform::GetInt16(buf + 12);
}

void MakeFile(RecordFile& f, const std::string& name, uint16_t recordSize) {
  StoreState& s = Store();
  s.errorCode = 0;
  TraceScope trace("MakeFile");
  Bind(f, name);
  s.StoreOk = MakeOrKeep(f, recordSize) == 0;
  if (!s.StoreOk) return;
  CheckRecordSize(f, recordSize);
  WriteNewHeader(f, recordSize);
}

void OpenFile(RecordFile& f, const std::string& name, uint16_t recordSize) {
  StoreState& s = Store();
  TraceScope trace("OpenFile");
  Bind(f, name);
  s.errorCode = static_cast<uint16_t>(platform::FileOpen(f.file, f.name, recordSize));
  s.StoreOk = s.errorCode == 0;
  if (!s.StoreOk) return;
  CheckRecordSize(f, recordSize);
  ReadHeader(f);
  if (f.RecordSize != recordSize) FailOn(f, kDataRecordSizeDiffers, 0);
  f.HeaderValid = true;
}

void CloseFile(RecordFile& f) {
  StoreState& s = Store();
  TraceScope trace("CloseFile");
  if (f.HeaderValid) FlushHeader(f);
  s.errorCode = static_cast<uint16_t>(platform::FileClose(f.file));
  CheckIO(f, 0);
}

namespace {

// A record of the change in progress is read from the change, and only a
// change holds any: the common case asks nothing more.
bool ReadFromChange(const RecordFile& f, int32_t recordNo, void* buffer) {
  return f.change != nullptr && ReadPending(f, recordNo, buffer);
}

// Fails as a seek, or as a short read, whichever step it was.
void CheckRead(RecordFile& f, int32_t recordNo, int code, bool readFailed) {
  Store().errorCode = static_cast<uint16_t>(code != 0 && readFailed ? kShortRead : code);
  CheckIO(f, recordNo);
}

// The reads that may fail, apart: the common case then saves no registers
// for them.
[[gnu::noinline]] void GetRecTraced(RecordFile& f, int32_t recordNo, void* buffer) {
  TraceScope trace("GetRec");
  if (ReadFromChange(f, recordNo, buffer)) return;
  bool readFailed = false;
  const int code = platform::FileReadRecord(f.file, recordNo, buffer, readFailed);
  CheckRead(f, recordNo, code, readFailed);
}

[[gnu::noinline]] const uint8_t* ViewRecTraced(RecordFile& f, int32_t recordNo, uint8_t* buffer) {
  TraceScope trace("GetRec");
  if (ReadFromChange(f, recordNo, buffer)) return buffer;
  bool readFailed = false;
  const uint8_t* bytes = buffer;
  const int code = platform::FileViewRecord(f.file, recordNo, buffer, bytes, readFailed);
  CheckRead(f, recordNo, code, readFailed);
  return bytes;
}

}  // namespace

const char* const kGetRecTrail[] = {"GetRec", nullptr};

void GetRec(RecordFile& f, int32_t recordNo, void* buffer) {
  if (!GetHeldRec(f, recordNo, buffer, kGetRecTrail)) GetRecTraced(f, recordNo, buffer);
}

const uint8_t* ViewRec(RecordFile& f, int32_t recordNo, uint8_t* buffer) {
  // The caller copies out of the view after this returns, so a view into a
  // mapping is no different: nothing here can fail.
  bool mapped = false;
  if (const uint8_t* held = HeldBytes(f, recordNo, mapped)) return held;
  return ViewRecTraced(f, recordNo, buffer);
}

void PrefetchRec(const RecordFile& f, int32_t recordNo) {
  const std::size_t size = f.file.RecordSize();
  platform::FilePrefetch(f.file, static_cast<int64_t>(recordNo) * static_cast<int64_t>(size), size);
}

void PutRec(RecordFile& f, int32_t recordNo, const void* data) {
  StoreState& s = Store();
  TraceScope trace("PutRec");
  // Writing past the end would leave a gap the store never fills.
  if (recordNo < 0 || recordNo > f.RecordCount) FailOn(f, kRecordOutsideFile, recordNo);
  if (DeferWrite(f, recordNo, data)) return;
  s.errorCode = static_cast<uint16_t>(platform::FileSeek(f.file, recordNo));
  CheckIO(f, recordNo);
  if (platform::FileWrite(f.file, data) != 0) s.errorCode = kShortWrite;
  CheckIO(f, recordNo);
}

void NewRecord(RecordFile& f, int32_t& recordNo) {
  if (f.FreeHead == -1) {
    if (f.RecordCount == INT32_MAX) FailOn(f, kFileTooLarge, f.RecordCount);
    recordNo = f.RecordCount++;
    return;
  }
  if (f.FreeHead < 1 || f.FreeHead >= f.RecordCount) FailOn(f, kRecordOutsideFile, f.FreeHead);
  // A free list that goes on where the header counts no free record: the
  // count, taken from a damaged header, would run below zero.
  if (f.FreeCount < 1) FailOn(f, kFreeCountWrong, f.FreeHead);
  recordNo = f.FreeHead;
  GetRec(f, recordNo, RecordBuffer());
  f.FreeHead = FreeLink(RecordBuffer());
  --f.FreeCount;
}

void AddRec(RecordFile& f, int32_t& recordNo, const void* data) {
  TraceScope trace("AddRec");
  NewRecord(f, recordNo);
  PutRec(f, recordNo, data);
}

void DeleteRec(RecordFile& f, int32_t recordNo) {
  TraceScope trace("DeleteRec");
  // Freeing the header or a record past the end would corrupt the file.
  if (recordNo < 1 || recordNo >= f.RecordCount) FailOn(f, kRecordOutsideFile, recordNo);
  // No more records can be free than the file holds.
  if (f.FreeCount >= f.RecordCount - 1) FailOn(f, kFreeCountWrong, recordNo);
  uint8_t* buf = RecordBuffer();
  platform::PutInt32(buf, f.FreeHead);
  PutRec(f, recordNo, buf);
  f.FreeHead = recordNo;
  ++f.FreeCount;
}

void WriteNewHeader(RecordFile& f, uint16_t recordSize) {
  f.FreeHead = -1;
  f.RecordSize = recordSize;
  PackHeader(f, RecordBuffer());
  PutRec(f, 0, RecordBuffer());
  f.RecordCount = 1;
  f.HeaderValid = true;
  Store().StoreOk = true;
}

// Judged from the length first: a file too short for its header, or with
// more records than a RecordRef can number, is refused before any read.
void ReadHeader(RecordFile& f) {
  int64_t length = 0;
  Store().errorCode = static_cast<uint16_t>(platform::FileLength(f.file, length));
  CheckIO(f, 0);
  const int64_t records = length / f.file.RecordSize();
  if (records < 1) FailOn(f, kFileShorterThanHeader, 0);
  if (records > INT32_MAX) FailOn(f, kFileTooLarge, 0);
  GetRec(f, 0, RecordBuffer());
  UnpackHeader(f, RecordBuffer());
  f.RecordCount = static_cast<int32_t>(records);
}

void FlushHeader(RecordFile& f) {
  PackHeader(f, RecordBuffer());
  PutRec(f, 0, RecordBuffer());
}

}  // namespace store
