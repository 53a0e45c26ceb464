// The block cache of open record files, its shared mappings, and the read
// overlays that show a pending change.
#include "platform/file_layer.h"
#include "platform/file_trace.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform {

using namespace detail;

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

// ---- block cache --------------------------------------------------------------
//
// A file of kMapReadsFrom bytes or more on a file system that overwrites in
// place is read through a shared mapping of it: the bytes are the OS's own
// page cache, so the process keeps no second copy of them. Smaller files
// (whose copy costs little, and which a map would cost more to set up than
// it saves), files elsewhere, files seen through a read overlay, and every
// file once the maps are dropped, have their bytes mirrored in one buffer,
// filled block by block as they are read; a block marked loaded holds the file's bytes for its range,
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

constexpr std::size_t kReadAheadBlocks = 16;
constexpr int64_t kMapReadsFrom = int64_t{1} << 20;
constexpr std::size_t kMinCapacity = kReadAheadBlocks * kBlockSize;
constexpr std::size_t kLargePage = std::size_t{2} << 20;
constexpr std::size_t kLargePageFrom = kLargePage;

// The buffers of closed files are kept, up to this much, for the next file
// to take: their pages are resident already, where a fresh buffer's each
// cost a fault (several microseconds on a virtual machine) as it is first
// filled. A table closed and opened again reads into the buffers it had.
constexpr std::size_t kSpareBytes = std::size_t{4} << 20;

struct SpareBuffer {
  uint8_t* bytes;
  std::size_t capacity;
};

// The mappings of closed files are kept, a few, for the file's next open:
// making one sets up a page table entry for every page of the file the OS
// holds (about 0.4 microseconds each here, a third of a millisecond for a
// table of 10,000 keys), and a kept one has them still. The mapping keeps
// its file, so its device and inode name no other file while it lives.
struct KeptMap {
  dev_t dev;
  ino_t ino;
  uint8_t* map;
};
constexpr std::size_t kKeptMaps = 4;

struct CacheState {
  std::vector<std::unique_ptr<FileCache>> files;
  std::size_t reserved = 0;  // the capacities together
  std::vector<SpareBuffer> spare;
  std::size_t spareBytes = 0;
  std::vector<KeptMap> kept;  // the oldest first
};

// Never destroyed: record files held in static state close after it would be.
CacheState* g_cache = nullptr;

CacheState& Cache() {
  if (g_cache == nullptr) g_cache = new CacheState;
  return *g_cache;
}


// The mappings as a fault handler finds them: written only outside handlers,
// each slot's name filled before its address is published.
struct MapSlot {
  std::atomic<uint8_t*> start{nullptr};
  char name[256] = {};
};
constexpr int kMapSlots = 64;
MapSlot g_mapSlots[kMapSlots];

void PublishMap(uint8_t* map, const std::string& name) {
  for (MapSlot& slot : g_mapSlots) {
    if (slot.start.load() != nullptr) continue;
    std::snprintf(slot.name, sizeof slot.name, "%s", name.c_str());
    slot.start.store(map);
    return;
  }
}

void WithdrawMap(uint8_t* map) {
  for (MapSlot& slot : g_mapSlots)
    if (slot.start.load() == map) slot.start.store(nullptr);
}

// The view after any change to the cache's bytes, blocks, size or map.
void Refresh(FileCache& c) {
  CacheView v;
  if (c.cached && c.readsMapped) {
    v = {c.map, c.size, true};
  } else if (c.cached && c.bytes != nullptr) {
    while (c.loadedBlocks < c.loaded.size() && c.loaded[c.loadedBlocks]) ++c.loadedBlocks;
    v = {c.bytes, std::min<int64_t>(c.size, BlockStart(c.loadedBlocks)), false};
  }
  c.view = v;
}

// Every block from `from` on no longer holds the file.
void Unload(FileCache& c, std::size_t from) {
  for (std::size_t b = from; b < c.loaded.size(); ++b) c.loaded[b] = 0;
  c.loadedBlocks = std::min(c.loadedBlocks, from);
}

void DropKeptMap(std::size_t i) {
  std::vector<KeptMap>& kept = Cache().kept;
  WithdrawMap(kept[i].map);
  ::munmap(kept[i].map, kFileCacheBytes);
  kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
}

// The mapping of a file no handle has open any more, kept for its next open.
void KeepMap(FileCache& c) {
  if (c.map == nullptr || !c.mapLockFree || c.overlay != nullptr) return;
  std::vector<KeptMap>& kept = Cache().kept;
  if (kept.size() >= kKeptMaps) DropKeptMap(0);
  kept.push_back({c.dev, c.ino, c.map});
  c.map = nullptr;
  c.readsMapped = false;
}

// A kept mapping of the file, taken back, or null.
uint8_t* TakeKeptMap(const FileCache& c) {
  std::vector<KeptMap>& kept = Cache().kept;
  for (std::size_t i = 0; i < kept.size(); ++i)
    if (kept[i].dev == c.dev && kept[i].ino == c.ino) {
      uint8_t* map = kept[i].map;
      kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
      return map;
    }
  return nullptr;
}

void Unmap(FileCache& c) {
  if (c.map != nullptr) {
    WithdrawMap(c.map);
    ::munmap(c.map, kFileCacheBytes);
  }
  c.map = nullptr;
  c.readsMapped = false;
  Refresh(c);
}

// A buffer of a megabyte or more has a mapping of its own: given up, it goes
// back to the OS at once, where the heap would keep it resident. One of
// large pages is aligned to them. A smaller one stays on the heap, whose
// pages a table opened again finds resident.
constexpr std::size_t kOwnMappingFrom = std::size_t{1} << 20;

std::size_t BufferBytes(std::size_t capacity) {
  return capacity >= kLargePageFrom ? (capacity + kLargePage - 1) & ~(kLargePage - 1) : capacity;
}

// A buffer of kOwnMappingFrom bytes or more; smaller ones grow by realloc.
uint8_t* AllocBuffer(std::size_t capacity) {
  const std::size_t bytes = BufferBytes(capacity);
  const std::size_t slack = capacity >= kLargePageFrom ? kLargePage : 0;
  void* m = ::mmap(nullptr, bytes + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  auto* start = static_cast<uint8_t*>(m);
  if (slack != 0) {
    auto* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(start) + kLargePage - 1) & ~(kLargePage - 1));
    if (aligned != start) ::munmap(start, static_cast<std::size_t>(aligned - start));
    if (std::size_t after = slack - static_cast<std::size_t>(aligned - start)) ::munmap(aligned + bytes, after);
    ::madvise(aligned, bytes, MADV_HUGEPAGE);
    start = aligned;
  }
  return start;
}

void FreeBuffer(uint8_t* bytes, std::size_t capacity) {
  if (bytes == nullptr) return;
  if (capacity < kOwnMappingFrom) std::free(bytes);
  else ::munmap(bytes, BufferBytes(capacity));
}

// The buffer of a file no handle has open any more is kept for the next
// file, within kSpareBytes. (A buffer given up for the map is not: its file
// is past a megabyte, and reads through the map from then on.) Its capacity
// still tells which kind it is, and so how it grows and goes.
void KeepBuffer(FileCache& c) {
  CacheState& state = Cache();
  if (c.bytes == nullptr || state.spareBytes + c.capacity > kSpareBytes) return;
  state.spare.push_back({c.bytes, c.capacity});
  state.spareBytes += c.capacity;
  state.reserved -= c.capacity;
  c.bytes = nullptr;
  c.capacity = 0;
}

// A kept buffer of `need` to `most` bytes, the smallest such, or null.
uint8_t* TakeSpare(std::size_t need, std::size_t most, std::size_t& capacity) {
  CacheState& state = Cache();
  auto best = state.spare.end();
  for (auto it = state.spare.begin(); it != state.spare.end(); ++it)
    if (it->capacity >= need && it->capacity <= most && (best == state.spare.end() || it->capacity < best->capacity))
      best = it;
  if (best == state.spare.end()) return nullptr;
  uint8_t* bytes = best->bytes;
  capacity = best->capacity;
  state.spareBytes -= capacity;
  state.spare.erase(best);
  return bytes;
}

void DropBuffer(FileCache& c) {
  Cache().reserved -= c.capacity;
  FreeBuffer(c.bytes, c.capacity);
  c.bytes = nullptr;
  c.capacity = 0;
  c.loaded.clear();
  c.loaded.shrink_to_fit();
  c.loadedBlocks = 0;
  Refresh(c);
}

void Uncache(FileCache& c) {
  Unmap(c);
  DropBuffer(c);  // the view is empty from here on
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
  std::size_t kept = 0;
  // A kept buffer the whole file fits, as it did in the one it came from.
  const std::size_t whole = std::max(grown, (static_cast<std::size_t>(c.size) + kBlockSize - 1) & ~(kBlockSize - 1));
  if (c.bytes == nullptr && (moved = TakeSpare(whole, kFileCacheBytes - others, kept)) != nullptr) {
    grown = kept;
  } else if (grown < kOwnMappingFrom) {
    moved = static_cast<uint8_t*>(std::realloc(c.bytes, grown));
  } else if ((moved = AllocBuffer(grown)) != nullptr) {
    for (std::size_t b = 0; b < c.loaded.size(); ++b)
      if (c.loaded[b]) std::memcpy(moved + BlockStart(b), c.bytes + BlockStart(b), kBlockSize);
    FreeBuffer(c.bytes, c.capacity);
  }
  if (moved == nullptr) {
    Uncache(c);
    return false;
  }
  c.bytes = moved;
  Cache().reserved += grown - c.capacity;
  c.capacity = grown;
  c.loaded.resize(grown >> kBlockShift, 0);
  Refresh(c);
  return true;
}

}  // namespace

namespace detail {

void ForgetKeptMap(const std::string& path) {
  if (g_cache == nullptr || g_cache->kept.empty()) return;
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return;
  std::vector<KeptMap>& kept = g_cache->kept;
  for (std::size_t i = 0; i < kept.size(); ++i)
    if (kept[i].dev == st.st_dev && kept[i].ino == st.st_ino) return DropKeptMap(i);
}

FileCache* AttachCache(int fd, const std::string& name) {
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
  c->name = name;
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
  Refresh(*c);
  state.files.push_back(std::move(c));
  return state.files.back().get();
}

void DetachCache(FileCache*& c) {
  if (c == nullptr) return;
  if (--c->users == 0) {
    KeepBuffer(*c);
    KeepMap(*c);
    Uncache(*c);
    auto& files = Cache().files;
    files.erase(std::find_if(files.begin(), files.end(), [&](auto& p) { return p.get() == c; }));
  }
  c = nullptr;
}


void ForgetCache(FileCache& c, int fd) {
  Unload(c, 0);
  struct stat st{};
  if (::fstat(fd, &st) == 0) c.size = st.st_size;
  c.solid = 0;
  c.pastSolid.clear();
  Refresh(c);
}

void CutCache(FileCache& c, int64_t bytes) {
  std::size_t keep = BlockOf(bytes + static_cast<int64_t>(kBlockSize) - 1);
  Unload(c, keep);
  std::size_t tail = static_cast<std::size_t>(bytes) & (kBlockSize - 1);
  std::size_t last = BlockOf(bytes);
  if (tail != 0 && last < c.loaded.size() && c.loaded[last])
    std::memset(c.bytes + BlockStart(last) + tail, 0, kBlockSize - tail);
  c.size = bytes;
  c.solid = std::min(c.solid, bytes);
  auto& runs = c.pastSolid;
  runs.erase(std::remove_if(runs.begin(), runs.end(), [&](auto& r) { return r.first >= bytes; }), runs.end());
  for (auto& r : runs) r.second = std::min(r.second, bytes);
  Refresh(c);
}

}  // namespace detail

namespace {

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

// A new open file description of fd's file, with fd's access, or -1.
int OwnDescription(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return -1;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  return ::open(path.c_str(), (flags & O_ACCMODE) | O_CLOEXEC);
}

// The shared mapping of the file, made the first time it is wanted (or the
// one kept from its last open); null where the file system, an overlay or a
// dropped map rules it out.
uint8_t* Mapping(FileCache& c, int fd) {
  if (c.map != nullptr || c.mapRefused || c.overlay != nullptr) return c.map;
  if ((c.map = TakeKeptMap(c)) != nullptr) {
    c.mapLockFree = true;
    WithdrawMap(c.map);  // named again: this open may spell the name otherwise
    PublishMap(c.map, c.name);
    return c.map;
  }
  // The file's pages mapped at once, in one call: a fault for each on its
  // first read would cost more than the read. Through a description of its
  // own: a mapping holds the description it was made from, and with it any
  // lock taken there, for as long as it lives, which may be past the close
  // of the handle that made it.
  const int own = OwnDescription(fd);
  void* m = ::mmap(nullptr, kFileCacheBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE,
                   own >= 0 ? own : fd, 0);
  if (own >= 0) ::close(own);
  if (m == MAP_FAILED) {
    c.mapRefused = true;
    return nullptr;
  }
  c.map = static_cast<uint8_t*>(m);
  c.mapLockFree = own >= 0;
  PublishMap(c.map, c.name);
  return c.map;
}

// The map to read through, once the file is large enough for one; reads go
// through it from then on, and the blocks kept before are let go.
const uint8_t* ReadMap(FileCache& c, int fd) {
  if (c.readsMapped) return c.map;
  if (c.size < kMapReadsFrom || Mapping(c, fd) == nullptr) return nullptr;
  c.readsMapped = true;
  DropBuffer(c);  // refreshes the view
  return c.map;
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
  Refresh(c);
  return true;
}

// Copies up to `size` bytes at `offset` out of the cache, loading what is
// missing; the number copied (fewer at the end of the file), -1 with `err`
// set when a read failed, or -2 when the file is no longer cached.
int64_t CachedRead(FileCache& c, int fd, int64_t offset, void* data, std::size_t size, int& err) {
  if (offset >= c.size) return 0;
  int64_t total = std::min<int64_t>(static_cast<int64_t>(size), c.size - offset);
  if (total == 0) return 0;
  if (const uint8_t* map = ReadMap(c, fd)) {
    std::memcpy(data, map + offset, static_cast<std::size_t>(total));
    return total;
  }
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
  if (c.readsMapped) return std::memcmp(c.map + offset, data, size) == 0;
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
  if (c.readsMapped) {
    // The mapping shows the write already; a file grown past it is no longer kept.
    if (c.size > static_cast<int64_t>(kFileCacheBytes)) Uncache(c);
    Refresh(c);
    return;
  }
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
  Refresh(c);
}

// The shared mapping through which an overwrite of [offset, offset + size)
// can go, or null when it must be a call.
uint8_t* MapFor(FileCache& c, int fd, int64_t offset, std::size_t size) {
  const int64_t end = offset + static_cast<int64_t>(size);
  if (size == 0 || end > c.solid || end > c.size || end > static_cast<int64_t>(kFileCacheBytes)) return nullptr;
  return Mapping(c, fd);
}

}  // namespace

namespace detail {

int WriteThrough(int fd, FileCache* c, int64_t offset, const void* data, std::size_t size, bool byCall) {
  auto* p = static_cast<const uint8_t*>(data);
  CountChange();
  if (int err = TakeOsFault(FileOp::Write)) return OsFailure(err, kShortWrite);
  bool cached = Cached(c);
  if (cached && CacheHolds(*c, offset, p, size)) return 0;
  TraceWrite(fd, offset, p, size);
  if (cached && !byCall) {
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
    const int64_t end = offset + static_cast<int64_t>(size);
    GrowSolid(*c, offset, end);
    // Grown to the size that reads through the map: the copy goes now, not
    // at the first read (which a file only ever written never makes), and
    // before it would grow to hold the write.
    if (!c->readsMapped && end >= kMapReadsFrom) {
      const int64_t was = c->size;
      c->size = std::max(was, end);
      if (ReadMap(*c, fd) == nullptr) c->size = was;
    }
    CachedWrote(*c, offset, p, size);  // refreshes the view
  }
  return 0;
}

const uint8_t* LoadedBytes(const FileCache* c, int64_t offset, std::size_t size) {
  if (c == nullptr || size == 0 || offset < 0) return nullptr;
  if (offset + static_cast<int64_t>(size) <= c->view.bytes) return c->view.base + offset;
  if (!c->cached || offset + static_cast<int64_t>(size) > c->size) return nullptr;
  if (c->readsMapped) return c->map + offset;
  const std::size_t last = BlockOf(offset + static_cast<int64_t>(size) - 1);
  if (last >= c->loaded.size()) return nullptr;
  for (std::size_t b = BlockOf(offset); b <= last; ++b)
    if (!c->loaded[b]) return nullptr;
  return c->bytes + offset;
}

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

}  // namespace detail

bool MappedFileAt(const void* address, const char*& name, int64_t& offset) {
  const auto* at = static_cast<const uint8_t*>(address);
  for (const MapSlot& slot : g_mapSlots) {
    const uint8_t* start = slot.start.load();
    if (start == nullptr || at < start || at >= start + kFileCacheBytes) continue;
    name = slot.name;
    offset = at - start;
    return true;
  }
  return false;
}

void DropFileMaps() {
  if (g_cache == nullptr) return;
  while (!g_cache->kept.empty()) DropKeptMap(0);
  for (auto& c : g_cache->files) {
    Unmap(*c);
    c->mapRefused = true;
    Unload(*c, 0);
    Refresh(*c);
  }
}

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
      Unmap(*c);
      c->mapRefused = true;
      Unload(*c, 0);
      if (c->cached && static_cast<uint64_t>(c->size) > kFileCacheBytes) Uncache(*c);
      Refresh(*c);
    }
  Overlays().push_back(std::move(o));
  return 0;
}

// Only while no file is open: an open handle's cache would keep pointing at it.
void ClearReadOverlays() {
  for (auto& c : Cache().files) c->overlay = nullptr;
  Overlays().clear();
}

}  // namespace platform
