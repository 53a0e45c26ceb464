// The journal.
//
// Journal file, little-endian (platform/byte_order.h), for n files: 2 (the
// data and index files, magic "TSJRNL02") or 3 (with the undo log, magic
// "TSJRNL03"). The header, at 0:
//    0     8  magic
//    8    2n  record size of each file
//  8+2n    8  generation, new at every header
// 16+2n   8n  length of each file when the header was written, -1 when missing
// 16+10n  4n  blocks of each file hashed (4 KiB each, the last one short)
// 16+14n      the block hashes, 8 bytes each, file 0's first
//  end     8  checksum of every header byte before it
// Then the entries, one per committed batch, each:
//    0     8  magic "TSJENTRY"
//    8     8  the header's generation
//   16     4  sequence number, 1 for the first entry after the header
//   20    8n  length of each file after the batch
// 20+8n    4  number of writes w
// 24+8n       w writes, each: +0 1 file (0..n-1), +1 8 offset, +9 4 size, +13 the bytes
//  end     8  checksum of the entry's bytes before it, chained from the
//             previous entry's checksum (the header's for the first)
//
// Order of a commit: the entry written and flushed (the commit point), then
// the writes made in place, unflushed. A checkpoint flushes every file,
// then writes a new header over the old one and flushes it; the file keeps
// its length and what follows the new header is stale. An entry that grows
// the journal is written with 64 KiB of zeros after it. Replay writes every
// entry's writes in order, sets each file's length after each entry,
// flushes the files and removes the journal. The undo log is the least of
// them: where it is not the file the header was written for, or cannot be
// opened, replay leaves it alone and makes the other two whole.
#include "store/journal.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <unistd.h>

#include "platform/byte_order.h"

namespace store {

namespace {

constexpr char kMagic2[8] = {'T', 'S', 'J', 'R', 'N', 'L', '0', '2'};
constexpr char kMagic3[8] = {'T', 'S', 'J', 'R', 'N', 'L', '0', '3'};
constexpr char kEntryMagic[8] = {'T', 'S', 'J', 'E', 'N', 'T', 'R', 'Y'};
constexpr std::size_t kWriteHead = 13;
constexpr std::size_t kSumSize = 8;
constexpr int64_t kBlock = 4096;
// What a table's files can hold: a tree of five levels names at most
// 1,419,862 records in at most 88,747 pages; free records come on top.
constexpr int64_t kMaxRecords = 4 * 1419863;
constexpr uint32_t kMaxWriteSize = 1 << 20;
constexpr int64_t kMaxEntryBytes = int64_t{256} << 20;
constexpr std::size_t kJournalGrowth = 64 << 10;

constexpr std::size_t HeaderFixed(int n) { return 16 + 14 * static_cast<std::size_t>(n); }
constexpr std::size_t EntryFixed(int n) { return 24 + 8 * static_cast<std::size_t>(n); }

bool g_sync = true;

uint64_t NewGeneration() {
  static uint64_t counter = 0;
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count() ^
                   std::chrono::system_clock::now().time_since_epoch().count();
  return JournalSum(static_cast<uint64_t>(now) ^ (static_cast<uint64_t>(::getpid()) << 40), nullptr, 0) + ++counter;
}

void PutBytes(std::vector<uint8_t>& out, const void* p, std::size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  out.insert(out.end(), b, b + n);
}

template <int N>
void PutLE(std::vector<uint8_t>& out, uint64_t v) {
  uint8_t b[N];
  platform::PutLE<N>(b, v);
  PutBytes(out, b, N);
}

// The same into room already made: each gives the place after what it put.
uint8_t* Put(uint8_t* at, const void* p, std::size_t n) {
  std::memcpy(at, p, n);
  return at + n;
}

template <int N>
uint8_t* PutLE(uint8_t* at, uint64_t v) {
  platform::PutLE<N>(at, v);
  return at + N;
}

int64_t MaxLength(uint16_t recordSize) { return kMaxRecords * std::max<int64_t>(recordSize, 1); }

// The file's 4 KiB block hashes at `length` bytes, in `kept`: only the
// blocks written since are hashed again (and those at the old and the new
// end, which a length change may have cut or grown); all of them where the
// hashes kept are not of this handle.
int RehashBlocks(BlockHashes& kept, platform::RecFile& f, int64_t length) {
  if (kept.file != &f) kept = BlockHashes{};
  const auto blocks = static_cast<std::size_t>((length + kBlock - 1) / kBlock);
  const auto before = kept.file == nullptr ? 0 : static_cast<std::size_t>((kept.length + kBlock - 1) / kBlock);
  kept.hashes.resize(blocks, 0);
  kept.stale.resize(blocks, false);
  std::vector<uint8_t> block(static_cast<std::size_t>(kBlock));
  for (std::size_t b = 0; b < blocks; ++b) {
    if (!kept.stale[b] && b + 1 < before && b + 1 != blocks) continue;
    const int64_t at = static_cast<int64_t>(b) * kBlock;
    const auto n = static_cast<std::size_t>(std::min(kBlock, length - at));
    if (int code = platform::FileReadAt(f, at, block.data(), n)) {
      kept = BlockHashes{};
      return code;
    }
    kept.hashes[b] = JournalSum(static_cast<uint64_t>(at), block.data(), n);
  }
  kept.file = &f;
  kept.length = length;
  kept.stale.assign(blocks, false);
  return 0;
}

int SyncIf(platform::RecFile& f) { return g_sync && f.IsOpen() ? platform::FileSync(f) : 0; }

// The journal's own writes. Flushed one by one, they go by call: a page
// written through the mapping makes its flush a file system commit too.
int WriteJournal(platform::RecFile& f, int64_t offset, const void* data, std::size_t size) {
  return g_sync ? platform::FileWriteAtByCall(f, offset, data, size) : platform::FileWriteAt(f, offset, data, size);
}

// The undo log is opened as an own file: never through a link.
int OpenNamed(platform::RecFile& f, const std::string& name, int w) {
  return w == kJournalLog ? platform::OwnFileOpen(f, name, 1) : platform::FileOpen(f, name, 1);
}

// ---- reading a journal back -------------------------------------------------

struct Header {
  int files = 2;
  uint16_t recordSize[kJournalFiles] = {0, 0, 0};
  uint64_t generation = 0;
  int64_t length[kJournalFiles] = {-1, -1, -1};
  std::vector<uint64_t> hashes[kJournalFiles];
  uint64_t sum = 0;
  int64_t size = 0;
};

bool ReadHeader(platform::RecFile& j, int64_t fileLength, Header& h) {
  uint8_t magic[8];
  if (fileLength < static_cast<int64_t>(HeaderFixed(2) + kSumSize) || platform::FileReadAt(j, 0, magic, 8) != 0)
    return false;
  if (std::memcmp(magic, kMagic2, 8) == 0) h.files = 2;
  else if (std::memcmp(magic, kMagic3, 8) == 0) h.files = 3;
  else return false;
  const int n = h.files;
  uint8_t fixed[HeaderFixed(kJournalFiles)];
  if (fileLength < static_cast<int64_t>(HeaderFixed(n) + kSumSize) ||
      platform::FileReadAt(j, 0, fixed, HeaderFixed(n)) != 0)
    return false;
  uint32_t blocks[kJournalFiles] = {0, 0, 0};
  std::size_t total = 0;
  h.generation = platform::GetLE<8>(fixed + 8 + 2 * n);
  for (int w = 0; w < n; ++w) {
    h.recordSize[w] = platform::GetInt16(fixed + 8 + 2 * w);
    h.length[w] = platform::GetInt64(fixed + 16 + 2 * n + 8 * w);
    blocks[w] = static_cast<uint32_t>(platform::GetInt32(fixed + 16 + 10 * n + 4 * w));
    if (h.length[w] < -1 || h.length[w] > MaxLength(h.recordSize[w])) return false;
    if (blocks[w] != (h.length[w] < 0 ? 0 : (h.length[w] + kBlock - 1) / kBlock)) return false;
    total += blocks[w];
  }
  h.size = static_cast<int64_t>(HeaderFixed(n) + 8 * total + kSumSize);
  if (h.size > fileLength) return false;
  std::vector<uint8_t> bytes(static_cast<std::size_t>(h.size));
  if (platform::FileReadAt(j, 0, bytes.data(), bytes.size()) != 0) return false;
  h.sum = JournalSum(0, bytes.data(), bytes.size() - kSumSize);
  if (h.sum != platform::GetLE<8>(bytes.data() + bytes.size() - kSumSize)) return false;
  const uint8_t* p = bytes.data() + HeaderFixed(n);
  for (int w = 0; w < n; ++w)
    for (uint32_t i = 0; i < blocks[w]; ++i, p += 8) h.hashes[w].push_back(platform::GetLE<8>(p));
  return true;
}

struct Entry {
  int64_t length[kJournalFiles] = {0, 0, 0};
  std::vector<uint8_t> bytes;  // the whole entry
  struct Write {
    uint8_t file;
    int64_t offset;
    uint32_t size;
    std::size_t at;  // where its bytes start in `bytes`
  };
  std::vector<Write> writes;
};

// The entry at `at` when it is the next one of the header's chain.
bool ReadEntry(platform::RecFile& j, int64_t fileLength, int64_t at, const Header& h, uint32_t seq,
               uint64_t chain, Entry& e, uint64_t& sum) {
  const int n = h.files;
  const std::size_t fixedSize = EntryFixed(n);
  uint8_t fixed[EntryFixed(kJournalFiles)];
  if (at + static_cast<int64_t>(fixedSize + kSumSize) > fileLength ||
      platform::FileReadAt(j, at, fixed, fixedSize) != 0 || std::memcmp(fixed, kEntryMagic, 8) != 0 ||
      platform::GetLE<8>(fixed + 8) != h.generation || static_cast<uint32_t>(platform::GetInt32(fixed + 16)) != seq)
    return false;
  for (int w = 0; w < n; ++w) {
    e.length[w] = platform::GetInt64(fixed + 20 + 8 * w);
    if (e.length[w] < 0 || e.length[w] > MaxLength(h.recordSize[w])) return false;
  }
  const uint32_t count = static_cast<uint32_t>(platform::GetInt32(fixed + 20 + 8 * n));
  int64_t size = static_cast<int64_t>(fixedSize);
  e.writes.clear();
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t wh[kWriteHead];
    if (at + size + static_cast<int64_t>(kWriteHead + kSumSize) > fileLength ||
        platform::FileReadAt(j, at + size, wh, sizeof wh) != 0)
      return false;
    Entry::Write w{wh[0], platform::GetInt64(wh + 1), static_cast<uint32_t>(platform::GetInt32(wh + 9)),
                   static_cast<std::size_t>(size + static_cast<int64_t>(kWriteHead))};
    if (w.file >= n || w.offset < 0 || w.size == 0 || w.size > kMaxWriteSize ||
        w.offset + w.size > e.length[w.file])
      return false;
    size += static_cast<int64_t>(kWriteHead) + w.size;
    if (size > kMaxEntryBytes) return false;
    e.writes.push_back(w);
  }
  if (at + size + static_cast<int64_t>(kSumSize) > fileLength) return false;
  e.bytes.resize(static_cast<std::size_t>(size + static_cast<int64_t>(kSumSize)));
  if (platform::FileReadAt(j, at, e.bytes.data(), e.bytes.size()) != 0) return false;
  sum = JournalSum(chain, e.bytes.data(), static_cast<std::size_t>(size));
  return sum == platform::GetLE<8>(e.bytes.data() + size);
}

// Invariant 5 for file w: it is the one the header was written for.
std::string CheckBelongs(const Header& h, const std::vector<Entry>& entries, const std::string& name, int w) {
  int64_t lo = h.length[w], hi = h.length[w];
  std::vector<bool> touched(h.hashes[w].size(), false);
  for (const Entry& e : entries) {
    lo = std::min(lo, e.length[w]);
    hi = std::max(hi, e.length[w]);
    for (const Entry::Write& wr : e.writes) {
      if (wr.file != w) continue;
      for (int64_t b = wr.offset / kBlock; b <= (wr.offset + wr.size - 1) / kBlock; ++b)
        if (b < static_cast<int64_t>(touched.size())) touched[static_cast<std::size_t>(b)] = true;
    }
  }
  platform::RecFile f;
  int64_t length = -1;
  if (OpenNamed(f, name, w) == 0) {
    if (platform::FileLength(f, length) != 0) return name + " cannot be read";
  } else if (platform::FileExists(name) || platform::NameTaken(name)) {
    return name + " cannot be opened";
  }
  if (length < lo || length > hi)
    return name + " is " + std::to_string(length) + " bytes long, where the journal knows it " +
           (lo == hi ? "as " + std::to_string(lo) : "between " + std::to_string(lo) + " and " + std::to_string(hi)) +
           " bytes";
  const int64_t whole = std::min(lo, length) / kBlock;  // blocks wholly below every length
  std::vector<uint8_t> block(static_cast<std::size_t>(kBlock));
  for (int64_t b = 0; b < whole && b < static_cast<int64_t>(touched.size()); ++b) {
    if (touched[static_cast<std::size_t>(b)]) continue;
    if (platform::FileReadAt(f, b * kBlock, block.data(), block.size()) != 0) return name + " cannot be read";
    if (JournalSum(static_cast<uint64_t>(b * kBlock), block.data(), block.size()) != h.hashes[w][static_cast<std::size_t>(b)])
      return name + " differs at byte " + std::to_string(b * kBlock) + " from the file the journal was written for";
  }
  return "";
}

// The view of file w that replaying the entries gives.
void Replayed(const std::vector<Entry>& entries, const std::string& name, int w, ReplayedFile& r) {
  platform::RecFile f;
  int64_t now = -1;
  if (OpenNamed(f, name, w) == 0) platform::FileLength(f, now);
  r.exists = true;
  r.keepBelow = now < 0 ? 0 : now;
  for (const Entry& e : entries) {
    for (const Entry::Write& wr : e.writes)
      if (wr.file == w)
        r.ranges.push_back({wr.offset, std::vector<uint8_t>(e.bytes.begin() + static_cast<std::ptrdiff_t>(wr.at),
                                                            e.bytes.begin() + static_cast<std::ptrdiff_t>(wr.at + wr.size))});
    // A length set cuts what lay beyond, written before or not.
    const int64_t cut = e.length[w];
    r.keepBelow = std::min(r.keepBelow, cut);
    for (auto it = r.ranges.begin(); it != r.ranges.end();) {
      const int64_t end = it->offset + static_cast<int64_t>(it->bytes.size());
      if (it->offset >= cut) it = r.ranges.erase(it);
      else {
        if (end > cut) it->bytes.resize(static_cast<std::size_t>(cut - it->offset));
        ++it;
      }
    }
    r.length = cut;
  }
}

}  // namespace

// A checksum eight bytes at a time; the same bytes give the same sum on
// every host.
uint64_t JournalSum(uint64_t h, const uint8_t* p, std::size_t n) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  h ^= static_cast<uint64_t>(n) * 0xC2B2AE3D27D4EB4Full;
  for (; n >= 8; p += 8, n -= 8) {
    h = (h ^ platform::GetLE<8>(p)) * kMul;
    h ^= h >> 29;
  }
  uint64_t tail = 0;
  for (std::size_t i = 0; i < n; ++i) tail |= static_cast<uint64_t>(p[i]) << (8 * i);
  h = (h ^ tail) * kMul;
  return h ^ (h >> 32);
}

std::string JournalName(const std::string& dataName) {
  const std::size_t slash = dataName.find_last_of('/');
  const std::size_t dot = dataName.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return dataName + ".JNL";
  return dataName.substr(0, dot) + ".JNL";
}

void SetJournalSync(bool on) { g_sync = on; }
bool JournalSync() { return g_sync; }

bool StartJournal(Journal& j, const JournalFiles& files, int& code) {
  code = 0;
  if (j.refused || j.name.empty()) return false;
  if (!j.file.IsOpen()) {
    const bool existed = platform::NameTaken(j.name);
    code = existed ? platform::OwnFileOpen(j.file, j.name, 1) : platform::OwnFileCreate(j.file, j.name, 1);
    if (code != 0) {
      // Only a directory that takes no new file goes without; anything else
      // in the journal's place stops the change.
      if (!existed) j.refused = true, code = 0;
      return false;
    }
    if (!existed) j.madeFiles = true;
  }
  const int n = files.count;
  std::vector<uint8_t> header;
  PutBytes(header, n == 3 ? kMagic3 : kMagic2, 8);
  uint64_t generation = NewGeneration();
  if (generation == j.generation) ++generation;
  int64_t length[kJournalFiles] = {-1, -1, -1};
  for (int w = 0; w < kJournalFiles; ++w) {
    platform::RecFile* f = w < n ? files.file[w] : nullptr;
    // Kept hashes are of what this journal wrote; after a failure they may not be.
    if (f == nullptr || !f->IsOpen() || j.keep) j.hashed[w] = BlockHashes{};
    if (f == nullptr || !f->IsOpen()) continue;
    if ((code = SyncIf(*f)) != 0 || (code = platform::FileLength(*f, length[w])) != 0 ||
        (code = RehashBlocks(j.hashed[w], *f, length[w])) != 0)
      return false;
  }
  for (int w = 0; w < n; ++w) PutLE<2>(header, files.recordSize[w]);
  PutLE<8>(header, generation);
  for (int w = 0; w < n; ++w) PutLE<8>(header, static_cast<uint64_t>(length[w]));
  for (int w = 0; w < n; ++w) PutLE<4>(header, j.hashed[w].hashes.size());
  for (int w = 0; w < n; ++w)
    for (uint64_t h : j.hashed[w].hashes) PutLE<8>(header, h);
  const uint64_t sum = JournalSum(0, header.data(), header.size());
  PutLE<8>(header, sum);
  // Over an empty journal the header needs no flush of its own: no stale
  // entry can follow it, nothing is written in place before an entry is
  // flushed, and that flush takes the header along.
  int64_t before = 0;
  if ((code = platform::FileLength(j.file, before)) != 0) return false;
  if ((code = WriteJournal(j.file, 0, header.data(), header.size())) != 0) return false;
  if (before != 0 && (code = SyncIf(j.file)) != 0) return false;
  if ((code = platform::FileLength(j.file, j.length)) != 0) return false;
  // The journal's own name must last too before anything relies on it.
  if (j.madeFiles && g_sync && (code = platform::SyncDirectoryOfFile(j.name)) != 0) return false;
  j.madeFiles = false;
  j.generation = generation;
  j.files = n;
  j.entries = 0;
  j.chain = sum;
  j.end = static_cast<int64_t>(header.size());
  j.started = true;
  return true;
}

int AppendEntry(Journal& j, const std::vector<JournalWrite>& writes, const int64_t lengthAfter[kJournalFiles]) {
  const int n = j.files;
  std::size_t size = EntryFixed(n) + kSumSize;
  for (const JournalWrite& w : writes) size += kWriteHead + w.size;
  std::vector<uint8_t>& e = j.entry;
  e.resize(size);
  uint8_t* at = e.data();
  at = Put(at, kEntryMagic, 8);
  at = PutLE<8>(at, j.generation);
  at = PutLE<4>(at, j.entries + 1);
  for (int w = 0; w < n; ++w) at = PutLE<8>(at, static_cast<uint64_t>(lengthAfter[w]));
  at = PutLE<4>(at, writes.size());
  for (const JournalWrite& w : writes) {
    // The blocks it writes are hashed again at the next header.
    BlockHashes& kept = j.hashed[w.file];
    if (kept.file != nullptr) {
      const auto last = static_cast<std::size_t>((w.offset + w.size - 1) / kBlock);
      if (kept.stale.size() <= last) kept.stale.resize(last + 1, false);
      for (auto b = static_cast<std::size_t>(w.offset / kBlock); b <= last; ++b) kept.stale[b] = true;
    }
    *at++ = w.file;
    at = PutLE<8>(at, static_cast<uint64_t>(w.offset));
    at = PutLE<4>(at, w.size);
    at = Put(at, w.bytes, w.size);
  }
  const uint64_t sum = JournalSum(j.chain, e.data(), size - kSumSize);
  PutLE<8>(at, sum);
  // An entry that grows the journal takes zeros past it along: the next
  // entries are then overwrites, with no call each, and a flush of them
  // has no length to record.
  if (j.end + static_cast<int64_t>(size) > j.length) e.resize(size + kJournalGrowth, 0);
  if (int code = WriteJournal(j.file, j.end, e.data(), e.size())) return code;
  if (int code = SyncIf(j.file)) return code;
  j.length = std::max(j.length, j.end + static_cast<int64_t>(e.size()));
  j.end += static_cast<int64_t>(size);
  j.chain = sum;
  ++j.entries;
  return 0;
}

int DropLastEntry(Journal& j, int64_t entryStart) {
  static constexpr uint8_t kVoid[8] = {};
  if (int code = WriteJournal(j.file, entryStart, kVoid, sizeof kVoid)) return code;
  if (int code = SyncIf(j.file)) return code;
  // The chain goes on from a new header, so that nothing after it can pass.
  j.started = false;
  return 0;
}

int CheckpointJournal(Journal& j, const JournalFiles& files) {
  int code = 0;
  StartJournal(j, files, code);
  return code;
}

int FinishJournal(Journal& j) {
  int code = 0;
  if (j.keep) {
    if (j.file.IsOpen()) platform::FileClose(j.file);
    j = Journal{};
    return 0;
  }
  if (j.madeFiles && g_sync) code = platform::SyncDirectoryOfFile(j.name);
  if (j.file.IsOpen()) platform::FileClose(j.file);
  // Left behind, a journal only replays what the files already hold.
  if (code == 0 && !j.name.empty() && platform::NameTaken(j.name)) platform::FileErase(j.name);
  j = Journal{};
  return code;
}

JournalState ReadJournal(const std::string& journalName, const std::string names[kJournalFiles],
                         const uint16_t recordSizes[kJournalFiles], JournalReplay& replay) {
  replay = JournalReplay{};
  if (!platform::NameTaken(journalName)) return replay.state = JournalState::kNone;
  platform::RecFile j;
  int64_t length = 0;
  // Never followed as a link, never waited on as a FIFO.
  const int code = platform::OwnFileOpen(j, journalName, 1);
  if (code != 0 || platform::FileLength(j, length) != 0) {
    replay.why = journalName + (code == platform::kNotRegularFile
                                    ? " is not a regular file (a link, directory, FIFO or device)"
                                    : " cannot be opened");
    return replay.state = JournalState::kUnreadable;
  }
  Header h;
  if (!ReadHeader(j, length, h)) return replay.state = JournalState::kNone;
  std::vector<Entry> entries;
  uint64_t chain = h.sum;
  // A file grows only as far as the writes reach: a length beyond them is
  // no entry (a journal of lengths of its own could make a file of any size).
  int64_t reach[kJournalFiles];
  for (int w = 0; w < kJournalFiles; ++w) reach[w] = std::max<int64_t>(h.length[w], 0);
  for (int64_t at = h.size;;) {
    Entry e;
    uint64_t sum = 0;
    if (!ReadEntry(j, length, at, h, static_cast<uint32_t>(entries.size() + 1), chain, e, sum)) break;
    bool backed = true;
    for (int w = 0; w < h.files; ++w) {
      for (const Entry::Write& wr : e.writes)
        if (wr.file == w) reach[w] = std::max(reach[w], wr.offset + static_cast<int64_t>(wr.size));
      backed = backed && e.length[w] <= reach[w];
      reach[w] = e.length[w];
    }
    if (!backed) break;
    at += static_cast<int64_t>(e.bytes.size());
    chain = sum;
    entries.push_back(std::move(e));
  }
  if (entries.empty()) return replay.state = JournalState::kNone;
  if (h.recordSize[0] != recordSizes[0] || h.recordSize[1] != recordSizes[1]) {
    replay.why = journalName + " was written for files of other record sizes";
    return replay.state = JournalState::kForeign;
  }
  for (int w = 0; w < 2; ++w) {
    replay.why = CheckBelongs(h, entries, names[w], w);
    if (!replay.why.empty()) return replay.state = JournalState::kForeign;
  }
  // The undo log only where it is the file the journal was written for.
  const int log = kJournalLog;
  replay.logApplies = h.files > log && !names[log].empty() && h.recordSize[log] == recordSizes[log] &&
                      CheckBelongs(h, entries, names[log], log).empty();
  for (int w = 0; w < (replay.logApplies ? kJournalFiles : 2); ++w) {
    replay.recordSize[w] = h.recordSize[w];
    Replayed(entries, names[w], w, replay.file[w]);
  }
  return replay.state = JournalState::kCommitted;
}

std::string ApplyReplay(const std::string& journalName, const std::string names[kJournalFiles],
                        const JournalReplay& replay) {
  bool made = false;
  for (int w = 0; w < kJournalFiles; ++w) {
    const bool log = w == kJournalLog;
    if (log && !replay.logApplies) continue;
    const ReplayedFile& r = replay.file[w];
    platform::RecFile f;
    if (OpenNamed(f, names[w], w) != 0) {
      // The undo log is never made here: without it the table is still whole.
      if (log) continue;
      if (platform::FileCreate(f, names[w], 1) != 0) return names[w];
      made = true;
    }
    // Bytes the replay zeroes, then the writes, then the length.
    int64_t now = 0;
    bool done = platform::FileLength(f, now) == 0 &&
                (r.keepBelow >= now || platform::FileTruncate(f, r.keepBelow) == 0);
    for (std::size_t i = 0; done && i < r.ranges.size(); ++i)
      done = platform::FileWriteAt(f, r.ranges[i].offset, r.ranges[i].bytes.data(), r.ranges[i].bytes.size()) == 0;
    done = done && platform::FileTruncate(f, r.length) == 0 && platform::FileSync(f) == 0;
    done = platform::FileClose(f) == 0 && done;
    if (!done && !log) return names[w];
  }
  if (made && platform::SyncDirectoryOfFile(names[0]) != 0) return names[0];
  if (platform::FileErase(journalName) != 0) return journalName;
  return "";
}

}  // namespace store
