// Internal to the file layer: what platform/files.cpp, file_faults.cpp,
// file_cache.cpp and file_replace.cpp share. Nothing outside those four
// files includes it; callers use platform/files.h.
#pragma once

#include "platform/files.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

struct ReadOverlay;  // a pending change that reads of one file see (file_cache.cpp)

namespace detail {

// ---- fault injection and crash points (file_faults.cpp) --------------------

struct ArmedFault {
  FileOp op;
  int countdown;  // operations of this kind still to pass; fails at 1
  int code;       // a result code, or an errno when osCall
  bool osCall;    // fails a system call rather than the whole operation
};

struct FileFaults {
  std::vector<ArmedFault> armed;
  bool any = false;  // armed is not empty: the common case checks this alone
  std::string lastErrorText;  // strerror of the last failing system call
};

// Never destroyed, like the cache, and checked on every transfer.
extern FileFaults* g_faults;

FileFaults& Faults();
int TakeArmedSlow(FileOp op, bool osCall);

// Checked on every transfer: the common case, nothing armed, is one test.
inline int TakeArmed(FileOp op, bool osCall) {
  if (g_faults == nullptr || !g_faults->any) return 0;
  return TakeArmedSlow(op, osCall);
}

// Counts one operation of kind `op`; the code of a fault that fires on it, or 0.
inline int TakeFault(FileOp op) { return TakeArmed(op, false); }

// Counts one system call of kind `op`; the errno it is to fail with, or 0.
inline int TakeOsFault(FileOp op) { return TakeArmed(op, true); }

// Called just before each change a file operation makes on disk.
void CountChange();

// ---- result codes (file_faults.cpp) -----------------------------------------

constexpr int kShortRead = kDiskReadError;
constexpr int kShortWrite = kDiskWriteError;
constexpr int kNotOpen = kFileNotOpen;

// errno in DOS numbering; `fallback` for what DOS has no word for.
int DosCode(int err, int fallback);

// A failed system call: its errno kept as text for reports, and its code.
int OsFailure(int err, int fallback);

// ---- read-only mode, DOS names, writes, own files (files.cpp) ---------------

extern bool g_readOnly;

// Every operation that would change a file or a name asks this first.
inline bool RefusedReadOnly() { return g_readOnly; }

void SplitName(const std::string& name, std::string& dir, std::string& base);

// Writes all of `data`, riding out interrupted and partial writes.
bool WriteAll(int fd, const void* data, std::size_t size, int& err);

// Opens an own file: the name as it stands is never followed as a link, a
// FIFO never waited on (O_NONBLOCK), and only a regular file is kept; the descriptor, or
// -1 with the code in `code`.
int OpenOwn(const std::string& name, int flags, int& code);
int CreateOwn(const std::string& name, int access, int& code);

// ---- block cache (file_cache.cpp) -------------------------------------------

constexpr std::size_t kBlockShift = 12;
constexpr std::size_t kBlockSize = std::size_t{1} << kBlockShift;

}  // namespace detail

// The bytes a read can take without a further check: the file's first
// `bytes` bytes lie at `base`, through the mapping when `mapped`. Kept up to
// date by the cache with every change to what it holds (Refresh).
struct CacheView {
  const uint8_t* base = nullptr;
  int64_t bytes = 0;
  bool mapped = false;
};

struct FileCache {
  CacheView view;
  dev_t dev = 0;
  ino_t ino = 0;
  int users = 0;
  bool cached = true;  // false: too big to keep, every transfer goes to the OS
  int64_t size = 0;    // the file's length, while cached
  uint8_t* bytes = nullptr;
  std::size_t capacity = 0;     // bytes, a whole number of blocks
  std::vector<uint8_t> loaded;  // per block of capacity: 1 when it holds the file
  std::size_t loadedBlocks = 0;  // at most the number of leading blocks loaded
  int64_t solid = 0;      // the first `solid` bytes hold data, no holes: the map may write there
  // Runs of data written past `solid`, beyond a hole that later writes may
  // fill (a table writes the pages that grow its file highest first);
  // sorted, apart, at most kMaxRuns.
  std::vector<std::pair<int64_t, int64_t>> pastSolid;
  uint8_t* map = nullptr;  // shared writable mapping of the first kFileCacheBytes, once needed
  bool mapRefused = false;
  bool mapLockFree = false;  // the map holds a description no lock was taken on
  bool readsMapped = false;  // reads go through the map, and the block buffer is given up
  std::string name;  // as first opened, for the report on a fault in the map
  const ReadOverlay* overlay = nullptr;  // reads see a pending change: size is the overlay's
};

namespace detail {

inline std::size_t BlockOf(int64_t offset) { return static_cast<std::size_t>(offset) >> kBlockShift; }
inline int64_t BlockStart(std::size_t block) { return static_cast<int64_t>(block << kBlockShift); }

FileCache* AttachCache(int fd, const std::string& name);
// Before the file at `path` is removed or replaced: a mapping kept of it
// would keep its bytes, resident and on disk, for a file no name reaches.
void ForgetKeptMap(const std::string& path);
void DetachCache(FileCache*& c);

// Whether transfers of this handle's file go through the cache.
inline bool Cached(const FileCache* c) { return c != nullptr && c->cached; }

// After a failed write the file's length and bytes are learnt again.
void ForgetCache(FileCache& c, int fd);

void CutCache(FileCache& c, int64_t bytes);

// Writes `size` bytes at `offset` through the cache; 0 or a result code.
// A write of the very bytes the file already holds changes nothing on disk,
// so it is not passed on; the change is still counted as one, so that crash
// points keep their numbers.
// `byCall`: never copied into the mapping (see FileWriteAtByCall).
int WriteThrough(int fd, FileCache* c, int64_t offset, const void* data, std::size_t size, bool byCall = false);

// The cache's bytes at [offset, offset + size) when every block of them is
// loaded, else null: the hit path of a read, which loads and copies nothing.
const uint8_t* LoadedBytes(const FileCache* c, int64_t offset, std::size_t size);

// Reads at `offset` through the cache; the number of bytes read, or -1.
int64_t ReadThrough(int fd, FileCache* c, int64_t offset, void* data, std::size_t size, int& err);

// One record read at `pos` through the cache, advancing `pos` by what was read.
int ReadAtPosition(int fd, FileCache* c, int64_t& pos, void* record, uint16_t recordSize);

}  // namespace detail

}  // namespace platform
