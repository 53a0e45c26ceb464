#include "platform/files.h"
#include "platform/file_trace.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <memory>

namespace platform {

namespace {

// ---- fault injection ------------------------------------------------------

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

// Never destroyed, like the cache below, and checked on every transfer.
FileFaults* g_faults = nullptr;

FileFaults& Faults() {
  if (g_faults == nullptr) g_faults = new FileFaults;
  return *g_faults;
}

int TakeArmedSlow(FileOp op, bool osCall) {
  auto& armed = g_faults->armed;
  int code = 0;
  for (auto it = armed.begin(); it != armed.end();) {
    if (it->op == op && it->osCall == osCall && --it->countdown == 0) {
      if (code == 0) code = it->code;
      it = armed.erase(it);
    } else {
      ++it;
    }
  }
  g_faults->any = !armed.empty();
  return code;
}

// Checked on every transfer: the common case, nothing armed, is one test.
inline int TakeArmed(FileOp op, bool osCall) {
  if (g_faults == nullptr || !g_faults->any) return 0;
  return TakeArmedSlow(op, osCall);
}

// Counts one operation of kind `op`; the code of a fault that fires on it, or 0.
int TakeFault(FileOp op) { return TakeArmed(op, false); }

// Counts one system call of kind `op`; the errno it is to fail with, or 0.
int TakeOsFault(FileOp op) { return TakeArmed(op, true); }

// ---- crash points -----------------------------------------------------------

struct ChangeCounter {
  int64_t count = 0;
  int64_t killAt = 0;  // 0: disarmed
};

ChangeCounter& Changes() {
  static ChangeCounter changes;
  return changes;
}

// Called just before each change a file operation makes on disk.
void CountChange() {
  auto& c = Changes();
  ++c.count;
  if (c.killAt != 0 && c.count >= c.killAt) ::raise(SIGKILL);
}

// ---- read-only mode and overlays ---------------------------------------------

bool g_readOnly = false;

// Every operation that would change a file or a name asks this first.
inline bool RefusedReadOnly() { return g_readOnly; }

}  // namespace

struct ReadOverlay {
  dev_t dev = 0;
  ino_t ino = 0;
  int64_t length = 0;
  int64_t keepBelow = 0;
  std::vector<OverlayRange> ranges;
};

namespace {

std::vector<std::unique_ptr<ReadOverlay>>& Overlays() {
  static auto* overlays = new std::vector<std::unique_ptr<ReadOverlay>>;
  return *overlays;
}

// Lays the overlay over `size` bytes read at `offset` (already zeroed past
// the file's own end).
void ApplyOverlay(const ReadOverlay& o, int64_t offset, uint8_t* data, std::size_t size) {
  const int64_t end = offset + static_cast<int64_t>(size);
  if (o.keepBelow < end) {
    const int64_t from = std::max(o.keepBelow, offset);
    std::memset(data + (from - offset), 0, static_cast<std::size_t>(end - from));
  }
  for (const OverlayRange& r : o.ranges) {
    const int64_t rEnd = r.offset + static_cast<int64_t>(r.bytes.size());
    const int64_t from = std::max(r.offset, offset), to = std::min(rEnd, end);
    if (from < to)
      std::memcpy(data + (from - offset), r.bytes.data() + (from - r.offset), static_cast<std::size_t>(to - from));
  }
}

// ---- result codes ---------------------------------------------------------

constexpr int kShortRead = kDiskReadError;
constexpr int kShortWrite = kDiskWriteError;
constexpr int kNotOpen = kFileNotOpen;

// errno in DOS numbering; `fallback` for what DOS has no word for.
int DosCode(int err, int fallback) {
  switch (err) {
    case ENOENT: return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
    case ETXTBSY: return 5;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case EINVAL: return 12;
    case EXDEV: return 17;
    case ENOSPC:
    case EDQUOT: return kShortWrite;
    default: return fallback;
  }
}

// A failed system call: its errno kept as text for reports, and its code.
int OsFailure(int err, int fallback) {
  Faults().lastErrorText = std::strerror(err);
  return DosCode(err, fallback);
}

// ---- DOS names ------------------------------------------------------------

bool PathExists(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

void SplitName(const std::string& name, std::string& dir, std::string& base) {
  auto slash = name.find_last_of('/');
  if (slash == std::string::npos) {
    dir.clear();
    base = name;
  } else {
    dir = name.substr(0, slash + 1);
    base = name.substr(slash + 1);
  }
}

// Writes all of `data`, riding out interrupted and partial writes.
bool WriteAll(int fd, const void* data, std::size_t size, int& err) {
  auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    if (n == 0) {
      err = ENOSPC;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

mode_t CurrentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// ---- block cache --------------------------------------------------------------
//
// Each open file's bytes are mirrored in one buffer, filled block by block as
// they are read; a block marked loaded holds the file's bytes for its range,
// and zeros past the end of the file, so that a file growing by a write or a
// truncate needs no read. A read that misses loads the run of missing blocks
// after it in one call. Writes reach the OS first and change the buffer only
// when they succeeded; a failed write unloads the file's blocks, since part
// of it may have landed. The buffer grows with the file; a file that would
// take the buffers past kFileCacheBytes is not cached at all, and every
// transfer of it goes straight to the OS. The buffer's pages become resident
// only as blocks are loaded, so memory follows what is read.
//
// A write that lies wholly inside the file over bytes the file already holds
// (no hole beneath it) is copied into a shared mapping of the file instead of
// passed in a call: the bytes are in the OS's page cache as the copy ends,
// where every reader and fsync finds them and a killed process cannot take
// them back, so the order of changes is the order of the copies. It saves a
// call per overwrite and the time stamp update that each call makes. Growing
// a file, and anything past the bytes known to be solid, goes by pwrite.
// Only file systems that overwrite in place take the map: where an overwrite
// needs new space (copy on write), a full disk would end the process with
// SIGBUS instead of failing the write.

constexpr std::size_t kBlockShift = 12;
constexpr std::size_t kBlockSize = std::size_t{1} << kBlockShift;
constexpr std::size_t kReadAheadBlocks = 16;
constexpr std::size_t kMinCapacity = kReadAheadBlocks * kBlockSize;
constexpr std::size_t kLargePage = std::size_t{2} << 20;
constexpr std::size_t kLargePageFrom = kLargePage;

}  // namespace

struct FileCache {
  dev_t dev = 0;
  ino_t ino = 0;
  int users = 0;
  bool cached = true;  // false: too big to keep, every transfer goes to the OS
  int64_t size = 0;    // the file's length, while cached
  uint8_t* bytes = nullptr;
  std::size_t capacity = 0;     // bytes, a whole number of blocks
  std::vector<uint8_t> loaded;  // per block of capacity: 1 when it holds the file
  int64_t solid = 0;      // the first `solid` bytes hold data, no holes: the map may write there
  // Runs of data written past `solid`, beyond a hole that later writes may
  // fill (a table writes the pages that grow its file highest first);
  // sorted, apart, at most kMaxRuns.
  std::vector<std::pair<int64_t, int64_t>> pastSolid;
  uint8_t* map = nullptr;  // shared writable mapping of the first kFileCacheBytes, once needed
  bool mapRefused = false;
  const ReadOverlay* overlay = nullptr;  // reads see a pending change: size is the overlay's
};

namespace {

struct CacheState {
  std::vector<std::unique_ptr<FileCache>> files;
  std::size_t reserved = 0;  // the capacities together
};

// Never destroyed: record files held in static state close after it would be.
CacheState* g_cache = nullptr;

CacheState& Cache() {
  if (g_cache == nullptr) g_cache = new CacheState;
  return *g_cache;
}

std::size_t BlockOf(int64_t offset) { return static_cast<std::size_t>(offset) >> kBlockShift; }
int64_t BlockStart(std::size_t block) { return static_cast<int64_t>(block << kBlockShift); }

void Unmap(FileCache& c) {
  if (c.map != nullptr) ::munmap(c.map, kFileCacheBytes);
  c.map = nullptr;
}

void Uncache(FileCache& c) {
  Unmap(c);
  Cache().reserved -= c.capacity;
  std::free(c.bytes);
  c.bytes = nullptr;
  c.capacity = 0;
  c.loaded.clear();
  c.loaded.shrink_to_fit();
  c.cached = false;
}

// Room for the file's first `bytes` bytes; false (and the file uncached)
// when the budget has none.
bool Reserve(FileCache& c, int64_t bytes) {
  auto need = static_cast<std::size_t>(bytes);
  if (need <= c.capacity) return true;
  need = (need + kBlockSize - 1) & ~(kBlockSize - 1);
  std::size_t others = Cache().reserved - c.capacity;
  std::size_t grown = std::max({need, c.capacity * 2, kMinCapacity});
  if (others + grown > kFileCacheBytes) grown = need;
  if (others + grown > kFileCacheBytes) {
    Uncache(c);
    return false;
  }
  // A big file's blocks on large pages, the whole buffer aligned to them:
  // reading it at random then misses the address cache far less, and on a
  // virtual machine such a miss can cost more than the memory access it
  // translates. Only loaded blocks are moved over, so that memory still
  // follows what is read. Small files stay on small pages.
  uint8_t* moved = nullptr;
  if (grown >= kLargePageFrom) {
    const std::size_t whole = (grown + kLargePage - 1) & ~(kLargePage - 1);
    moved = static_cast<uint8_t*>(std::aligned_alloc(kLargePage, whole));
    if (moved != nullptr) {
      ::madvise(moved, whole, MADV_HUGEPAGE);
      for (std::size_t b = 0; b < c.loaded.size(); ++b)
        if (c.loaded[b]) std::memcpy(moved + BlockStart(b), c.bytes + BlockStart(b), kBlockSize);
      std::free(c.bytes);
    }
  } else {
    moved = static_cast<uint8_t*>(std::realloc(c.bytes, grown));
  }
  if (moved == nullptr) {
    Uncache(c);
    return false;
  }
  c.bytes = moved;
  Cache().reserved += grown - c.capacity;
  c.capacity = grown;
  c.loaded.resize(grown >> kBlockShift, 0);
  return true;
}

FileCache* AttachCache(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return nullptr;
  auto& state = Cache();
  for (auto& c : state.files)
    if (c->dev == st.st_dev && c->ino == st.st_ino) {
      ++c->users;
      return c.get();
    }
  auto c = std::make_unique<FileCache>();
  c->dev = st.st_dev;
  c->ino = st.st_ino;
  c->users = 1;
  c->size = st.st_size;
  // Fewer blocks than bytes: a sparse file, whose holes the map must not fill.
  c->solid = st.st_blocks * 512 >= st.st_size ? st.st_size : 0;
  constexpr long kExt234 = 0xEF53, kTmpfs = 0x01021994;
  struct statfs fs{};
  c->mapRefused = ::fstatfs(fd, &fs) != 0 || (fs.f_type != kExt234 && fs.f_type != kTmpfs);
  for (const auto& o : Overlays())
    if (o->dev == st.st_dev && o->ino == st.st_ino) {
      c->overlay = o.get();
      c->size = o->length;
      c->solid = 0;
      c->mapRefused = true;
    }
  c->cached = static_cast<uint64_t>(c->size) <= kFileCacheBytes - state.reserved;
  state.files.push_back(std::move(c));
  return state.files.back().get();
}

void DetachCache(FileCache*& c) {
  if (c == nullptr) return;
  if (--c->users == 0) {
    Uncache(*c);
    auto& files = Cache().files;
    files.erase(std::find_if(files.begin(), files.end(), [&](auto& p) { return p.get() == c; }));
  }
  c = nullptr;
}

// Whether transfers of this handle's file go through the cache.
bool Cached(const FileCache* c) { return c != nullptr && c->cached; }

// After a failed write the file's length and bytes are learnt again.
void ForgetCache(FileCache& c, int fd) {
  std::fill(c.loaded.begin(), c.loaded.end(), 0);
  struct stat st{};
  if (::fstat(fd, &st) == 0) c.size = st.st_size;
  c.solid = 0;
  c.pastSolid.clear();
}

void CutCache(FileCache& c, int64_t bytes) {
  std::size_t keep = BlockOf(bytes + static_cast<int64_t>(kBlockSize) - 1);
  for (std::size_t b = keep; b < c.loaded.size(); ++b) c.loaded[b] = 0;
  std::size_t tail = static_cast<std::size_t>(bytes) & (kBlockSize - 1);
  std::size_t last = BlockOf(bytes);
  if (tail != 0 && last < c.loaded.size() && c.loaded[last])
    std::memset(c.bytes + BlockStart(last) + tail, 0, kBlockSize - tail);
  c.size = bytes;
  c.solid = std::min(c.solid, bytes);
  auto& runs = c.pastSolid;
  runs.erase(std::remove_if(runs.begin(), runs.end(), [&](auto& r) { return r.first >= bytes; }), runs.end());
  for (auto& r : runs) r.second = std::min(r.second, bytes);
}

constexpr std::size_t kMaxRuns = 8;

// Follows which bytes hold data after a write of [offset, end) reached the file.
void GrowSolid(FileCache& c, int64_t offset, int64_t end) {
  auto& runs = c.pastSolid;
  if (offset <= c.solid) {
    c.solid = std::max(c.solid, end);
  } else {
    auto at = std::lower_bound(runs.begin(), runs.end(), std::make_pair(offset, end));
    if (runs.size() >= kMaxRuns) return;  // too scattered to follow: those bytes stay with pwrite
    at = runs.insert(at, {offset, end});
    // Joined with the runs it touches.
    if (at != runs.begin() && std::prev(at)->second >= at->first) {
      std::prev(at)->second = std::max(std::prev(at)->second, at->second);
      at = std::prev(runs.erase(at));
    }
    while (std::next(at) != runs.end() && std::next(at)->first <= at->second) {
      at->second = std::max(at->second, std::next(at)->second);
      runs.erase(std::next(at));
    }
  }
  while (!runs.empty() && runs.front().first <= c.solid) {
    c.solid = std::max(c.solid, runs.front().second);
    runs.erase(runs.begin());
  }
}

// Loads block n and the missing blocks after it, in one read; false with
// `err` set when the read fails, or when the file had to be uncached.
bool LoadBlocks(FileCache& c, int fd, std::size_t n, int& err) {
  std::size_t fileBlocks = BlockOf(c.size + static_cast<int64_t>(kBlockSize) - 1);
  std::size_t run = 1;
  while (run < kReadAheadBlocks && n + run < fileBlocks &&
         (n + run >= c.loaded.size() || !c.loaded[n + run]))
    ++run;
  if (!Reserve(c, BlockStart(n + run))) return false;
  uint8_t* at = c.bytes + BlockStart(n);
  int64_t wanted = std::min<int64_t>(static_cast<int64_t>(run * kBlockSize), c.size - BlockStart(n));
  int64_t got = 0;
  while (got < wanted) {
    ssize_t r = ::pread(fd, at + got, static_cast<std::size_t>(wanted - got), BlockStart(n) + got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      err = errno;
      return false;
    }
    if (r == 0) break;
    got += r;
  }
  std::memset(at + got, 0, run * kBlockSize - static_cast<std::size_t>(got));
  if (c.overlay != nullptr) ApplyOverlay(*c.overlay, BlockStart(n), at, run * kBlockSize);
  std::fill(c.loaded.begin() + static_cast<std::ptrdiff_t>(n),
            c.loaded.begin() + static_cast<std::ptrdiff_t>(n + run), 1);
  return true;
}

// Copies up to `size` bytes at `offset` out of the cache, loading what is
// missing; the number copied (fewer at the end of the file), -1 with `err`
// set when a read failed, or -2 when the file is no longer cached.
int64_t CachedRead(FileCache& c, int fd, int64_t offset, void* data, std::size_t size, int& err) {
  if (offset >= c.size) return 0;
  int64_t total = std::min<int64_t>(static_cast<int64_t>(size), c.size - offset);
  if (total == 0) return 0;
  std::size_t last = BlockOf(offset + total - 1);
  for (std::size_t b = BlockOf(offset); b <= last; ++b) {
    if (b < c.loaded.size() && c.loaded[b]) continue;
    if (!LoadBlocks(c, fd, b, err)) return c.cached ? -1 : -2;
  }
  std::memcpy(data, c.bytes + offset, static_cast<std::size_t>(total));
  return total;
}

// Whether the file already holds exactly these bytes there, as far as the
// cache can tell without reading.
bool CacheHolds(const FileCache& c, int64_t offset, const uint8_t* data, std::size_t size) {
  if (size == 0 || offset + static_cast<int64_t>(size) > c.size) return false;
  std::size_t last = BlockOf(offset + static_cast<int64_t>(size) - 1);
  for (std::size_t b = BlockOf(offset); b <= last; ++b)
    if (b >= c.loaded.size() || !c.loaded[b]) return false;
  return std::memcmp(c.bytes + offset, data, size) == 0;
}

// Brings the cache up to a write that reached the file. Blocks that lay
// wholly past the old end are known in full now and become loaded.
void CachedWrote(FileCache& c, int64_t offset, const uint8_t* data, std::size_t size) {
  int64_t oldSize = c.size;
  int64_t end = offset + static_cast<int64_t>(size);
  c.size = std::max(oldSize, end);
  if (!Reserve(c, end)) return;
  std::size_t last = BlockOf(end - 1);
  for (std::size_t b = BlockOf(offset); b <= last; ++b) {
    if (!c.loaded[b]) {
      if (BlockStart(b) < oldSize) continue;
      std::memset(c.bytes + BlockStart(b), 0, kBlockSize);
      c.loaded[b] = 1;
    }
    int64_t from = std::max(offset, BlockStart(b));
    int64_t to = std::min(end, BlockStart(b + 1));
    std::memcpy(c.bytes + from, data + (from - offset), static_cast<std::size_t>(to - from));
  }
}

// The shared mapping through which an overwrite of [offset, offset + size)
// can go, or null when it must be a call.
uint8_t* MapFor(FileCache& c, int fd, int64_t offset, std::size_t size) {
  const int64_t end = offset + static_cast<int64_t>(size);
  if (size == 0 || end > c.solid || end > c.size || end > static_cast<int64_t>(kFileCacheBytes)) return nullptr;
  if (c.map == nullptr && !c.mapRefused) {
    void* m = ::mmap(nullptr, kFileCacheBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED) c.mapRefused = true;
    else c.map = static_cast<uint8_t*>(m);
  }
  return c.map;
}

// Writes `size` bytes at `offset` through the cache; 0 or a result code.
// A write of the very bytes the file already holds changes nothing on disk,
// so it is not passed on; the change is still counted as one, so that crash
// points keep their numbers.
int WriteThrough(int fd, FileCache* c, int64_t offset, const void* data, std::size_t size) {
  auto* p = static_cast<const uint8_t*>(data);
  CountChange();
  if (int err = TakeOsFault(FileOp::Write)) return OsFailure(err, kShortWrite);
  bool cached = Cached(c);
  if (cached && CacheHolds(*c, offset, p, size)) return 0;
  TraceWrite(fd, offset, p, size);
  if (cached) {
    if (uint8_t* map = MapFor(*c, fd, offset, size)) {
      std::memcpy(map + offset, p, size);
      CachedWrote(*c, offset, p, size);
      return 0;
    }
  }
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pwrite(fd, p + done, size - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = n < 0 ? errno : ENOSPC;
      if (cached) ForgetCache(*c, fd);
      return OsFailure(err, kShortWrite);
    }
    done += static_cast<std::size_t>(n);
  }
  if (cached && size > 0) {
    GrowSolid(*c, offset, offset + static_cast<int64_t>(size));
    CachedWrote(*c, offset, p, size);
  }
  return 0;
}

// The cache's bytes at [offset, offset + size) when every block of them is
// loaded, else null: the hit path of a read, which loads and copies nothing.
const uint8_t* LoadedBytes(const FileCache* c, int64_t offset, std::size_t size) {
  if (!Cached(c) || size == 0 || offset < 0 || offset + static_cast<int64_t>(size) > c->size)
    return nullptr;
  const std::size_t last = BlockOf(offset + static_cast<int64_t>(size) - 1);
  if (last >= c->loaded.size()) return nullptr;
  for (std::size_t b = BlockOf(offset); b <= last; ++b)
    if (!c->loaded[b]) return nullptr;
  return c->bytes + offset;
}

// Reads at `offset` through the cache; the number of bytes read, or -1.
int64_t ReadThrough(int fd, FileCache* c, int64_t offset, void* data, std::size_t size, int& err) {
  if (Cached(c)) {
    int64_t got = CachedRead(*c, fd, offset, data, size, err);
    if (got != -2) return got;
  }
  auto* p = static_cast<uint8_t*>(data);
  const ReadOverlay* o = c != nullptr ? c->overlay : nullptr;
  if (o != nullptr) size = static_cast<std::size_t>(std::clamp<int64_t>(o->length - offset, 0, static_cast<int64_t>(size)));
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::pread(fd, p + got, size - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (o != nullptr) {
    std::memset(p + got, 0, size - got);
    ApplyOverlay(*o, offset, p, size);
    got = size;
  }
  return static_cast<int64_t>(got);
}

// One record read at `pos` through the cache, advancing `pos` by what was read.
int ReadAtPosition(int fd, FileCache* c, int64_t& pos, void* record, uint16_t recordSize) {
  int err = 0;
  int64_t got = ReadThrough(fd, c, pos, record, recordSize, err);
  if (got < 0) {
    OsFailure(err, kShortRead);
    return err == EBADF ? 6 : kShortRead;
  }
  pos += got;
  return got == recordSize ? 0 : kShortRead;
}

}  // namespace

std::string ResolveFileName(const std::string& name) {
  if (name.empty() || PathExists(name)) return name;
  std::string dir, base;
  SplitName(name, dir, base);
  if (base.empty()) return name;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return name;
  std::string found = name;
  while (dirent* entry = ::readdir(d)) {
    if (::strcasecmp(entry->d_name, base.c_str()) == 0) {
      found = dir + entry->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

// ---- record files -----------------------------------------------------------

RecFile::~RecFile() {
  DetachCache(cache_);
  CloseFd(fd_);
}

RecFile::RecFile(RecFile&& other) noexcept
    : fd_(other.fd_), recordSize_(other.recordSize_), pos_(other.pos_), cache_(other.cache_),
      name_(std::move(other.name_)) {
  other.fd_ = -1;
  other.cache_ = nullptr;
}

RecFile& RecFile::operator=(RecFile&& other) noexcept {
  if (this != &other) {
    DetachCache(cache_);
    CloseFd(fd_);
    fd_ = other.fd_;
    recordSize_ = other.recordSize_;
    pos_ = other.pos_;
    cache_ = other.cache_;
    name_ = std::move(other.name_);
    other.fd_ = -1;
    other.cache_ = nullptr;
  }
  return *this;
}

int FileOpen(RecFile& f, const std::string& name, uint16_t recordSize) {
  if (int fault = TakeFault(FileOp::Open)) return fault;
  DetachCache(f.cache_);
  CloseFd(f.fd_);
  std::string path = ResolveFileName(name);
  int fd = ::open(path.c_str(), (g_readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  int err = errno;
  if (fd >= 0) {
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      fd = -1;
      err = EISDIR;
    }
  }
  if (fd < 0) return OsFailure(err, 5);
  f.fd_ = fd;
  f.recordSize_ = recordSize;
  f.pos_ = 0;
  f.cache_ = AttachCache(fd);
  f.name_ = name;
  return 0;
}

int FileCreate(RecFile& f, const std::string& name, uint16_t recordSize) {
  if (int fault = TakeFault(FileOp::Create)) return fault;
  if (RefusedReadOnly()) return kAccessDenied;
  DetachCache(f.cache_);
  CloseFd(f.fd_);
  std::string path = ResolveFileName(name);
  CountChange();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return OsFailure(errno, 5);
  TraceCreate(fd, path);
  f.fd_ = fd;
  f.recordSize_ = recordSize;
  f.pos_ = 0;
  f.cache_ = AttachCache(fd);
  // Another handle on the same file may have cached what the create cut.
  if (Cached(f.cache_)) CutCache(*f.cache_, 0);
  f.name_ = name;
  return 0;
}

int FileSeek(RecFile& f, int32_t recordNo) {
  if (int fault = TakeFault(FileOp::Seek)) return fault;
  if (f.fd_ < 0) return kNotOpen;
  if (recordNo < 0) return 1;
  f.pos_ = static_cast<int64_t>(recordNo) * f.recordSize_;
  return 0;
}

int FileRead(RecFile& f, void* record) {
  if (int fault = TakeFault(FileOp::Read)) return fault;
  if (f.fd_ < 0) return kNotOpen;
  return ReadAtPosition(f.fd_, f.cache_, f.pos_, record, f.recordSize_);
}

int FileViewRecord(RecFile& f, int32_t recordNo, void* record, const uint8_t*& bytes,
                   bool& readFailed) {
  readFailed = false;
  if (int code = FileSeek(f, recordNo)) return code;
  readFailed = true;
  if (int fault = TakeFault(FileOp::Read)) return fault;
  if (f.fd_ < 0) return kNotOpen;
  if (const uint8_t* at = LoadedBytes(f.cache_, f.pos_, f.recordSize_)) {
    f.pos_ += f.recordSize_;
    bytes = at;
    readFailed = false;
    return 0;
  }
  bytes = static_cast<const uint8_t*>(record);
  const int code = ReadAtPosition(f.fd_, f.cache_, f.pos_, record, f.recordSize_);
  readFailed = code != 0;
  return code;
}

int FileReadRecord(RecFile& f, int32_t recordNo, void* record, bool& readFailed) {
  const uint8_t* bytes = nullptr;
  const int code = FileViewRecord(f, recordNo, record, bytes, readFailed);
  if (code == 0 && bytes != record) std::memcpy(record, bytes, f.RecordSize());
  return code;
}

const uint8_t* FileCachedBytes(const RecFile& f, int64_t offset, std::size_t size) {
  return LoadedBytes(f.cache_, offset, size);
}

int FileWrite(RecFile& f, const void* record) {
  if (int fault = TakeFault(FileOp::Write)) return fault;
  if (RefusedReadOnly()) return kAccessDenied;
  if (f.fd_ < 0) return kNotOpen;
  if (int code = WriteThrough(f.fd_, f.cache_, f.pos_, record, f.recordSize_)) return code;
  f.pos_ += f.recordSize_;
  return 0;
}

int FileLength(RecFile& f, int64_t& bytes) {
  if (int fault = TakeFault(FileOp::Length)) return fault;
  if (f.fd_ < 0) return kNotOpen;
  if (Cached(f.cache_) || (f.cache_ != nullptr && f.cache_->overlay != nullptr)) {
    bytes = f.cache_->size;
    return 0;
  }
  struct stat st{};
  if (::fstat(f.fd_, &st) != 0) return OsFailure(errno, 6);
  bytes = st.st_size;
  return 0;
}

int FileEof(RecFile& f, bool& atEnd) {
  if (f.fd_ < 0) return kNotOpen;
  int64_t length = 0;
  if (Cached(f.cache_) || (f.cache_ != nullptr && f.cache_->overlay != nullptr)) {
    length = f.cache_->size;
  } else {
    struct stat st{};
    if (::fstat(f.fd_, &st) != 0) return OsFailure(errno, 6);
    length = st.st_size;
  }
  atEnd = length - f.pos_ < static_cast<int64_t>(f.recordSize_);
  return 0;
}

namespace {

int SyncFd(int fd) {
  if (int err = TakeOsFault(FileOp::Sync)) return OsFailure(err, kShortWrite);
  TraceSyncFile(fd);
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) return OsFailure(errno, kShortWrite);
  return 0;
}

}  // namespace

int FileClose(RecFile& f) {
  if (int fault = TakeFault(FileOp::Close)) return fault;
  if (f.fd_ < 0) return kNotOpen;
  int code = g_readOnly ? 0 : SyncFd(f.fd_);
  if (::close(f.fd_) != 0 && code == 0) code = OsFailure(errno, kShortWrite);
  f.fd_ = -1;
  DetachCache(f.cache_);
  return code;
}

int FileSync(RecFile& f) {
  if (int fault = TakeFault(FileOp::Sync)) return fault;
  if (f.fd_ < 0) return kNotOpen;
  return SyncFd(f.fd_);
}

int FileTruncate(RecFile& f, int64_t bytes) {
  if (int fault = TakeFault(FileOp::Truncate)) return fault;
  if (f.fd_ < 0) return kNotOpen;
  if (bytes < 0) return 1;
  if (RefusedReadOnly()) return kAccessDenied;
  CountChange();
  if (int err = TakeOsFault(FileOp::Truncate)) return OsFailure(err, kShortWrite);
  TraceTruncate(f.fd_, bytes);
  if (::ftruncate(f.fd_, static_cast<off_t>(bytes)) != 0) {
    int err = errno;
    if (Cached(f.cache_)) ForgetCache(*f.cache_, f.fd_);
    return OsFailure(err, kShortWrite);
  }
  if (Cached(f.cache_)) CutCache(*f.cache_, bytes);
  return 0;
}

int FileReadAt(RecFile& f, int64_t offset, void* data, std::size_t size) {
  if (int fault = TakeFault(FileOp::Read)) return fault;
  if (f.fd_ < 0) return kNotOpen;
  if (offset < 0) return 1;
  int err = 0;
  int64_t got = ReadThrough(f.fd_, f.cache_, offset, data, size, err);
  if (got < 0) {
    OsFailure(err, kShortRead);
    return err == EBADF ? 6 : kShortRead;
  }
  return got == static_cast<int64_t>(size) ? 0 : kShortRead;
}

int FileWriteAt(RecFile& f, int64_t offset, const void* data, std::size_t size) {
  if (int fault = TakeFault(FileOp::Write)) return fault;
  if (f.fd_ < 0) return kNotOpen;
  if (RefusedReadOnly()) return kAccessDenied;
  if (offset < 0) return 1;
  return WriteThrough(f.fd_, f.cache_, offset, data, size);
}

void FilePrefetch(const RecFile& f, int64_t offset, std::size_t size) {
  const FileCache* c = f.cache_;
  if (!Cached(c) || size == 0 || offset < 0 || offset + static_cast<int64_t>(size) > c->size) return;
  const std::size_t first = BlockOf(offset), last = BlockOf(offset + static_cast<int64_t>(size) - 1);
  if (last >= c->loaded.size() || !c->loaded[first] || !c->loaded[last]) return;
  // Every line at once: their fetches overlap instead of following each other.
  constexpr int64_t kLine = 64;
  const int64_t end = offset + static_cast<int64_t>(size);
  for (int64_t at = offset & ~(kLine - 1); at < end; at += kLine) {
    __builtin_prefetch(c->bytes + at);
    // A prefetch has no effect the optimiser must keep: without this, a
    // whole-program build finds the function does nothing and drops its calls.
    asm volatile("" : : "r"(c->bytes + at));
  }
}

int FileErase(const std::string& name) {
  if (int fault = TakeFault(FileOp::Erase)) return fault;
  if (RefusedReadOnly()) return kAccessDenied;
  std::string path = ResolveFileName(name);
  CountChange();
  TraceUnlink(path);
  if (::unlink(path.c_str()) != 0) return OsFailure(errno, 5);
  return 0;
}

int FileRename(const std::string& from, const std::string& to) {
  if (int fault = TakeFault(FileOp::Rename)) return fault;
  if (RefusedReadOnly()) return kAccessDenied;
  std::string source = ResolveFileName(from);
  struct stat src{};
  if (::lstat(source.c_str(), &src) != 0) return DosCode(errno, 2);
  std::string target = ResolveFileName(to);
  struct stat dst{};
  if (::lstat(target.c_str(), &dst) == 0) {
    // DOS never renames onto another file; a name that finds the source
    // itself is a change of case alone, made by renaming to the exact name.
    if (dst.st_dev != src.st_dev || dst.st_ino != src.st_ino) return 5;
    target = to;
  }
  CountChange();
  if (int err = TakeOsFault(FileOp::Rename)) return OsFailure(err, 5);
  TraceRename(source, target);
  if (::rename(source.c_str(), target.c_str()) != 0) return OsFailure(errno, 5);
  return 0;
}

bool NameTaken(const std::string& name) {
  struct stat st{};
  return ::lstat(ResolveFileName(name).c_str(), &st) == 0;
}

bool FileExists(const std::string& name) {
  std::string path = ResolveFileName(name);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  bool regular = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  ::close(fd);
  return regular;
}

namespace {

constexpr int kMaxLinkHops = 40;

// The file a path finally leads to: symbolic links followed one by one (a
// relative link counts from the link's own directory), so that a dangling
// link still names where its file belongs. Empty for a loop of links.
std::string FollowLinks(std::string path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char buf[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    if (n < 0) return path;
    std::string link(buf, static_cast<std::size_t>(n));
    if (link.empty() || link[0] != '/') {
      std::string dir, base;
      SplitName(path, dir, base);
      link = dir + link;
    }
    path = link;
  }
  return {};
}

int SyncDirectoryOf(const std::string& path) {
  std::string dir, base;
  SplitName(path, dir, base);
  int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return OsFailure(errno, 3);
  int code = 0;
  TraceSyncDir(dirFd);
  if (int err = TakeOsFault(FileOp::Sync)) code = OsFailure(err, kShortWrite);
  else if (::fsync(dirFd) != 0 && errno != EINVAL && errno != EROFS) code = OsFailure(errno, kShortWrite);
  ::close(dirFd);
  return code;
}

// A directory that takes no new entry, while its files may still be written.
bool DirectoryRefuses(int err) { return err == EACCES || err == EPERM || err == EROFS; }

bool CanWriteInPlace(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return regular;
}

int WriteInPlace(PreparedReplace& prepared) {
  const std::vector<uint8_t>& content = prepared.Content;
  int fd = ::open(prepared.Target.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return OsFailure(errno, 5);
  int err = 0;
  CountChange();
  bool ok = true;
  if (int injected = TakeOsFault(FileOp::ReplaceWrite)) {
    ok = false, err = injected;
  } else {
    TraceWrite(fd, 0, content.data(), content.size());
    std::size_t done = 0;
    while (ok && done < content.size()) {
      ssize_t n = ::pwrite(fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ok = false, err = n < 0 ? errno : ENOSPC;
      else done += static_cast<std::size_t>(n);
    }
  }
  if (ok) CountChange();
  if (ok) TraceTruncate(fd, static_cast<int64_t>(content.size()));
  if (ok && ::ftruncate(fd, static_cast<off_t>(content.size())) != 0) ok = false, err = errno;
  if (ok) TraceSyncFile(fd);
  if (ok && ::fsync(fd) != 0 && errno != EINVAL) ok = false, err = errno;
  if (::close(fd) != 0 && ok) ok = false, err = errno;
  prepared.InPlace = false;
  prepared.Content.clear();
  prepared.Content.shrink_to_fit();
  return ok ? 0 : OsFailure(err, kShortWrite);
}

}  // namespace

int ReplaceFile(const std::string& name, const std::vector<uint8_t>& content) {
  PreparedReplace prepared;
  if (int code = PrepareReplace(name, content, prepared)) return code;
  return CommitReplace(prepared);
}

int PrepareReplace(const std::string& name, const std::vector<uint8_t>& content,
                   PreparedReplace& prepared) {
  if (int fault = TakeFault(FileOp::Replace)) return fault;
  if (RefusedReadOnly()) return kAccessDenied;
  std::string path = FollowLinks(ResolveFileName(name));
  if (path.empty()) return OsFailure(ELOOP, 3);
  std::string dir, base;
  SplitName(path, dir, base);
  if (base.empty()) return 3;

  struct stat old{};
  bool hadOld = ::stat(path.c_str(), &old) == 0;
  mode_t mode = hadOld ? (old.st_mode & 07777) : (0666 & ~CurrentUmask());

  std::string temp = dir + "." + base + ".XXXXXX";
  CountChange();
  int fd = -1;
  int err = TakeOsFault(FileOp::ReplaceTemp);
  if (err == 0) {
    fd = ::mkstemp(temp.data());
    err = fd < 0 ? errno : 0;
  }
  if (fd >= 0) TraceCreate(fd, temp);
  if (fd < 0) {
    if (hadOld && S_ISREG(old.st_mode) && DirectoryRefuses(err) && CanWriteInPlace(path)) {
      prepared.Target = path;
      prepared.Temp.clear();
      prepared.InPlace = true;
      prepared.Content = content;
      return 0;
    }
    return OsFailure(err, 5);
  }

  bool ok = true;
  if (int injected = TakeOsFault(FileOp::ReplaceWrite)) ok = false, err = injected;
  if (ok) TraceWrite(fd, 0, content.data(), content.size());
  if (ok) ok = WriteAll(fd, content.data(), content.size(), err);
  if (ok && ::fchmod(fd, mode) != 0) ok = false, err = errno;
  // Keeping the owner is only possible for root; anyone else makes files of
  // their own, as any editor saving a file does.
  if (ok && hadOld && ::geteuid() == 0) (void)!::fchown(fd, old.st_uid, old.st_gid);
  if (ok) TraceSyncFile(fd);
  if (ok && ::fsync(fd) != 0) ok = false, err = errno;
  if (::close(fd) != 0 && ok) ok = false, err = errno;
  if (!ok) {
    TraceUnlink(temp);
    ::unlink(temp.c_str());
    return OsFailure(err, kShortWrite);
  }
  prepared.Target = path;
  prepared.Temp = temp;
  prepared.InPlace = false;
  return 0;
}

int CommitReplace(PreparedReplace& prepared) {
  if (prepared.InPlace) return WriteInPlace(prepared);
  if (prepared.Temp.empty()) return kNotOpen;
  CountChange();
  int err = TakeOsFault(FileOp::Rename);
  if (err == 0) TraceRename(prepared.Temp, prepared.Target);
  if (err == 0 && ::rename(prepared.Temp.c_str(), prepared.Target.c_str()) != 0) err = errno;
  if (err != 0) {
    DiscardReplace(prepared);
    return OsFailure(err, kShortWrite);
  }
  prepared.Temp.clear();
  // The rename itself must survive a crash too.
  SyncDirectoryOf(prepared.Target);
  return 0;
}

void DiscardReplace(PreparedReplace& prepared) {
  prepared.InPlace = false;
  prepared.Content.clear();
  if (prepared.Temp.empty()) return;
  TraceUnlink(prepared.Temp);
  ::unlink(prepared.Temp.c_str());
  prepared.Temp.clear();
}

int ReadWholeFile(const std::string& name, std::vector<uint8_t>& content) {
  if (int fault = TakeFault(FileOp::Open)) return fault;
  std::string path = ResolveFileName(name);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return OsFailure(errno, 5);
  if (int fault = TakeFault(FileOp::Read)) {
    ::close(fd);
    return fault;
  }
  content.clear();
  struct stat st{};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > kWholeFileLimit) {
    ::close(fd);
    return kNotEnoughMemory;
  }
  uint8_t chunk[4096];
  int code = 0;
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      code = errno == EISDIR ? 5 : kShortRead;
      break;
    }
    if (n == 0) break;
    content.insert(content.end(), chunk, chunk + n);
  }
  ::close(fd);
  return code;
}

int ReadFileStart(const std::string& name, int64_t limit, std::vector<uint8_t>& content,
                  int64_t& length) {
  content.clear();
  length = 0;
  if (int fault = TakeFault(FileOp::Open)) return fault;
  std::string path = ResolveFileName(name);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return OsFailure(errno, 5);
  struct stat st{};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return OsFailure(err, 5);
  }
  length = static_cast<int64_t>(st.st_size);
  if (int fault = TakeFault(FileOp::Read)) {
    ::close(fd);
    return fault;
  }
  content.resize(static_cast<std::size_t>(std::max<int64_t>(0, std::min(limit, length))));
  std::size_t got = 0;
  int code = 0;
  while (got < content.size()) {
    ssize_t n = ::pread(fd, content.data() + got, content.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      code = kShortRead;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return code;
}

// ---- text files -------------------------------------------------------------

TextFile::~TextFile() { CloseFd(fd_); }

int TextFileCreate(TextFile& f, const std::string& name) {
  if (int fault = TakeFault(FileOp::Create)) return fault;
  if (RefusedReadOnly()) return kAccessDenied;
  CloseFd(f.fd_);
  std::string path = ResolveFileName(name);
  CountChange();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return OsFailure(errno, 5);
  TraceCreate(fd, path);
  f.fd_ = fd;
  return 0;
}

int TextFileWriteLine(TextFile& f, const std::string& line) {
  if (int fault = TakeFault(FileOp::Write)) return fault;
  if (f.fd_ < 0) return kNotOpen;
  std::string withEnd = line + "\r\n";
  CountChange();
  int err = TakeOsFault(FileOp::Write);
  if (err == 0) TraceWrite(f.fd_, -1, withEnd.data(), withEnd.size());
  if (err == 0 && WriteAll(f.fd_, withEnd.data(), withEnd.size(), err)) return 0;
  return OsFailure(err, kShortWrite);
  return 0;
}

int TextFileClose(TextFile& f) {
  if (int fault = TakeFault(FileOp::Close)) return fault;
  if (f.fd_ < 0) return kNotOpen;
  int code = 0;
  if (::close(f.fd_) != 0) code = OsFailure(errno, kShortWrite);
  f.fd_ = -1;
  return code;
}

// ---- texts and faults -------------------------------------------------------

std::string ResultCodeText(int code) {
  switch (code) {
    case 1: return "Invalid DOS function code";
    case 2: return "File not found";
    case 3: return "Path not found";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 6: return "Invalid file handle";
    case 8: return "Not enough memory";
    case 12: return "Invalid file access code";
    case 15: return "Invalid drive number";
    case 16: return "Cannot remove current directory";
    case 17: return "Cannot rename across drives";
    case 100: return "Disk read error";
    case 101: return "Disk write error";
    case 102: return "File not assigned";
    case 103: return "File not open";
    case 104: return "File not open for input";
    case 105: return "File not open for output";
    case 106: return "Invalid numeric format";
    case 200: return "Division by zero";
    case 201: return "Range check error";
    case 202: return "Stack overflow error";
    case 203: return "Heap overflow error";
    case 204: return "Invalid pointer operation";
    default: return "";
  }
}

void InjectFileFault(FileOp op, int nth, int code) {
  if (nth < 1) nth = 1;
  Faults().armed.push_back({op, nth, code, false});
  Faults().any = true;
}

void InjectFileError(FileOp op, int nth, int osError) {
  if (nth < 1) nth = 1;
  Faults().armed.push_back({op, nth, osError, true});
  Faults().any = true;
}

std::string LastFileErrorText() { return Faults().lastErrorText; }

void ClearFileFaults() {
  Faults().armed.clear();
  Faults().any = false;
}

void ArmKillBeforeChange(int64_t nth) {
  auto& c = Changes();
  c.killAt = nth > 0 ? c.count + nth : 0;
}

int64_t FileChangeCount() { return Changes().count; }

}  // namespace platform

// ---- reading without writing, locks, directory syncs ----------------------------

namespace platform {

void SetFilesReadOnly(bool on) { g_readOnly = on; }
bool FilesReadOnly() { return g_readOnly; }

int SetReadOverlay(const std::string& name, int64_t length, int64_t keepBelow,
                   std::vector<OverlayRange> ranges) {
  struct stat st{};
  if (::stat(ResolveFileName(name).c_str(), &st) != 0) return DosCode(errno, 2);
  auto o = std::make_unique<ReadOverlay>();
  o->dev = st.st_dev;
  o->ino = st.st_ino;
  o->length = length;
  o->keepBelow = std::min(keepBelow, length);
  o->ranges = std::move(ranges);
  // A handle already open on the file (a reader's lock) sees it too.
  for (auto& c : Cache().files)
    if (c->dev == o->dev && c->ino == o->ino) {
      c->overlay = o.get();
      c->size = o->length;
      c->solid = 0;
      c->pastSolid.clear();
      c->mapRefused = true;
      std::fill(c->loaded.begin(), c->loaded.end(), 0);
      if (c->cached && static_cast<uint64_t>(c->size) > kFileCacheBytes) Uncache(*c);
    }
  Overlays().push_back(std::move(o));
  return 0;
}

// Only while no file is open: an open handle's cache would keep pointing at it.
void ClearReadOverlays() {
  for (auto& c : Cache().files) c->overlay = nullptr;
  Overlays().clear();
}

namespace {

int Flock(int fd, int how) {
  if (fd < 0) return kNotOpen;
  while (::flock(fd, how) != 0) {
    if (errno == EINTR) continue;
    return OsFailure(errno, 5);
  }
  return 0;
}

}  // namespace

int FileLockShared(RecFile& f) { return Flock(f.fd_, LOCK_SH); }
int FileLockExclusive(RecFile& f) { return Flock(f.fd_, LOCK_EX); }
void FileUnlock(RecFile& f) { Flock(f.fd_, LOCK_UN); }

int SyncDirectoryOfFile(const std::string& name) {
  if (RefusedReadOnly()) return 0;
  return SyncDirectoryOf(ResolveFileName(name));
}

}  // namespace platform
