// The undo log.
//
// The file is a sequence of records, little-endian, each:
//    0  8  magic "TSUNDO01"
//    8  4  the record's size, its checksum included
//   12 32  lengths of the data and index files before the batch, then after it
//   44  4  size of the note
//   48  4  number of writes w
//   52     the note, then w writes, each: +0 1 file (0 or 1), +1 8 offset,
//          +9 4 size n, +13 1 whether the file held bytes there before,
//          +14 the n bytes before (only when it did), then the n bytes after
//  end  8  checksum of the record's bytes before it
// The log's length is set by each batch, so nothing follows the last record.
#include "store/undo_log.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"
#include "store/journal.h"

namespace store {

namespace {

constexpr char kMagic[8] = {'T', 'S', 'U', 'N', 'D', 'O', '0', '1'};
constexpr std::size_t kFixed = 52;
constexpr std::size_t kSum = 8;

struct Reader {
  const uint8_t* p;
  std::size_t left;
  bool Take(std::size_t n, const uint8_t*& at) {
    if (n > left) return false;
    at = p;
    p += n;
    left -= n;
    return true;
  }
};

// The record at the start of `bytes` (of `size` bytes); its size, or 0 when
// there is none.
std::size_t DecodeRecord(const uint8_t* bytes, std::size_t size, UndoRecord& r) {
  if (size < kFixed + kSum || std::memcmp(bytes, kMagic, 8) != 0) return 0;
  const std::size_t total = static_cast<uint32_t>(platform::GetInt32(bytes + 8));
  if (total < kFixed + kSum || total > size) return 0;
  if (JournalSum(0, bytes, total - kSum) != platform::GetLE<8>(bytes + total - kSum)) return 0;
  r = UndoRecord{};
  for (int w = 0; w < 2; ++w) {
    r.lengthBefore[w] = platform::GetInt64(bytes + 12 + 8 * w);
    r.lengthAfter[w] = platform::GetInt64(bytes + 28 + 8 * w);
    if (r.lengthBefore[w] < 0 || r.lengthAfter[w] < 0) return 0;
  }
  const uint32_t noteSize = static_cast<uint32_t>(platform::GetInt32(bytes + 44));
  const uint32_t count = static_cast<uint32_t>(platform::GetInt32(bytes + 48));
  Reader in{bytes + kFixed, total - kFixed - kSum};
  const uint8_t* at = nullptr;
  if (!in.Take(noteSize, at)) return 0;
  r.note.assign(reinterpret_cast<const char*>(at), noteSize);
  for (uint32_t i = 0; i < count; ++i) {
    UndoWrite w;
    if (!in.Take(14, at)) return 0;
    w.file = at[0];
    w.offset = platform::GetInt64(at + 1);
    const std::size_t n = static_cast<uint32_t>(platform::GetInt32(at + 9));
    w.hadBytes = at[13] != 0;
    if (w.file > 1 || w.offset < 0 || n == 0 || at[13] > 1) return 0;
    if (w.hadBytes) {
      if (!in.Take(n, at)) return 0;
      w.before.assign(at, at + n);
    }
    if (!in.Take(n, at)) return 0;
    w.after.assign(at, at + n);
    r.writes.push_back(std::move(w));
  }
  return in.left == 0 ? total : 0;
}

bool Holds(const std::vector<uint8_t>& file, int64_t offset, const std::vector<uint8_t>& bytes) {
  return offset >= 0 && static_cast<uint64_t>(offset) + bytes.size() <= file.size() &&
         std::equal(bytes.begin(), bytes.end(), file.begin() + offset);
}

}  // namespace

// Sized first and written in place: no growth while it is filled.
std::vector<uint8_t> EncodeUndoRecord(const UndoRecord& r) {
  std::size_t size = kFixed + r.note.size() + kSum;
  for (const UndoWrite& w : r.writes) size += 14 + (w.hadBytes ? 2 : 1) * w.after.size();
  std::vector<uint8_t> out(size);
  uint8_t* p = out.data();
  std::memcpy(p, kMagic, 8);
  platform::PutLE<4>(p + 8, size);
  for (int w = 0; w < 2; ++w) {
    platform::PutLE<8>(p + 12 + 8 * w, static_cast<uint64_t>(r.lengthBefore[w]));
    platform::PutLE<8>(p + 28 + 8 * w, static_cast<uint64_t>(r.lengthAfter[w]));
  }
  platform::PutLE<4>(p + 44, r.note.size());
  platform::PutLE<4>(p + 48, r.writes.size());
  p += kFixed;
  std::memcpy(p, r.note.data(), r.note.size());
  p += r.note.size();
  for (const UndoWrite& w : r.writes) {
    p[0] = w.file;
    platform::PutLE<8>(p + 1, static_cast<uint64_t>(w.offset));
    platform::PutLE<4>(p + 9, w.after.size());
    p[13] = w.hadBytes ? 1 : 0;
    p += 14;
    if (w.hadBytes) p = std::copy(w.before.begin(), w.before.end(), p);
    p = std::copy(w.after.begin(), w.after.end(), p);
  }
  platform::PutLE<8>(p, JournalSum(0, out.data(), size - kSum));
  return out;
}

bool ReadUndoLog(const std::string& name, std::vector<UndoRecord>& records, std::string& problem) {
  records.clear();
  if (!platform::NameTaken(name)) return true;
  platform::RecFile f;
  int64_t length = 0;
  if (platform::OwnFileOpen(f, name, 1) != 0 || platform::FileLength(f, length) != 0 ||
      length > kUndoLogBytes + kUndoRecordMax) {
    problem = name + ": cannot be read as the undo log";
    return false;
  }
  std::vector<uint8_t> bytes(static_cast<std::size_t>(length));
  if (length > 0 && platform::FileReadAt(f, 0, bytes.data(), bytes.size()) != 0) {
    problem = name + ": cannot be read";
    return false;
  }
  for (std::size_t at = 0; at < bytes.size();) {
    UndoRecord r;
    const std::size_t n = DecodeRecord(bytes.data() + at, bytes.size() - at, r);
    if (n == 0) {
      problem = name + ": damaged at byte " + std::to_string(at) + "; the records before it are kept";
      return false;
    }
    records.push_back(std::move(r));
    at += n;
  }
  return true;
}

bool ApplyUndoRecord(const UndoRecord& r, bool forward, std::vector<uint8_t>* files[2]) {
  const int64_t* from = forward ? r.lengthBefore : r.lengthAfter;
  const int64_t* to = forward ? r.lengthAfter : r.lengthBefore;
  for (int w = 0; w < 2; ++w)
    if (files[w] == nullptr || static_cast<int64_t>(files[w]->size()) != from[w]) return false;
  // A record is data from the folder: a file grows only as far as its
  // writes reach, and every write lies inside the file.
  int64_t reach[2] = {0, 0};
  for (const UndoWrite& u : r.writes) {
    const int64_t end = u.offset + static_cast<int64_t>(u.after.size());
    if (u.offset < 0 || end > std::max(r.lengthBefore[u.file], r.lengthAfter[u.file])) return false;
    reach[u.file] = std::max(reach[u.file], end);
  }
  for (int w = 0; w < 2; ++w)
    if (to[w] > std::max(from[w], reach[w])) return false;
  for (const UndoWrite& u : r.writes) {
    const std::vector<uint8_t>& found = *files[u.file];
    if (forward ? u.hadBytes && !Holds(found, u.offset, u.before) : !Holds(found, u.offset, u.after))
      return false;
  }
  std::vector<uint8_t> out[2] = {*files[0], *files[1]};
  for (int w = 0; w < 2; ++w) out[w].resize(static_cast<std::size_t>(std::max(from[w], to[w])), 0);
  // Backwards, the writes go in reverse order, so a record written twice
  // ends as the batch found it.
  auto put = [&](const UndoWrite& u) {
    const std::vector<uint8_t>& bytes = forward ? u.after : u.before;
    if (forward || u.hadBytes) std::copy(bytes.begin(), bytes.end(), out[u.file].begin() + u.offset);
  };
  if (forward) std::for_each(r.writes.begin(), r.writes.end(), put);
  else std::for_each(r.writes.rbegin(), r.writes.rend(), put);
  for (int w = 0; w < 2; ++w) {
    out[w].resize(static_cast<std::size_t>(to[w]));
    *files[w] = std::move(out[w]);
  }
  return true;
}

bool PlanLogAppend(platform::RecFile& log, int64_t length, const std::vector<uint8_t>& record,
                   std::vector<LogWrite>& writes, int64_t& newLength) {
  writes.clear();
  if (length + static_cast<int64_t>(record.size()) <= kUndoLogBytes) {
    writes.push_back({length, record});
    newLength = length + static_cast<int64_t>(record.size());
    return true;
  }
  // Past the bound: the newest records that fit in half of it, then this one,
  // written from the start.
  std::vector<uint8_t> bytes(static_cast<std::size_t>(length));
  if (length > 0 && platform::FileReadAt(log, 0, bytes.data(), bytes.size()) != 0) return false;
  // The whole records; a damaged tail is dropped with the oldest records.
  std::vector<std::size_t> starts;
  std::size_t end = 0;
  for (UndoRecord r; end < bytes.size();) {
    const std::size_t n = DecodeRecord(bytes.data() + end, bytes.size() - end, r);
    if (n == 0) break;
    starts.push_back(end);
    end += n;
  }
  std::size_t keepFrom = end;
  for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
    if (static_cast<int64_t>(end - *it + record.size()) > kUndoLogBytes / 2) break;
    keepFrom = *it;
  }
  std::vector<uint8_t> kept(bytes.begin() + static_cast<std::ptrdiff_t>(keepFrom),
                            bytes.begin() + static_cast<std::ptrdiff_t>(end));
  kept.insert(kept.end(), record.begin(), record.end());
  // The journal takes writes of at most 1 MiB.
  constexpr std::size_t kPiece = std::size_t{512} << 10;
  for (std::size_t at = 0; at < kept.size(); at += kPiece)
    writes.push_back({static_cast<int64_t>(at),
                      std::vector<uint8_t>(kept.begin() + static_cast<std::ptrdiff_t>(at),
                                           kept.begin() + static_cast<std::ptrdiff_t>(std::min(kept.size(), at + kPiece)))});
  newLength = static_cast<int64_t>(kept.size());
  return true;
}

}  // namespace store
