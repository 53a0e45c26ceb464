#include "store/salvage.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform/byte_order.h"
#include "platform/files.h"
#include "store/data_file.h"
#include "store/index_file.h"

namespace store {

namespace {

// Far above what a sound table's files hold; past it a file is read only so far.
constexpr int64_t kReadLimit = int64_t{256} << 20;

struct Image {
  std::vector<uint8_t> bytes;
  uint16_t recordSize = 0;
  int64_t records = 0;  // whole records, header included
  RecordFile header;
  std::set<int32_t> free;

  const uint8_t* Record(int64_t n) const { return bytes.data() + n * recordSize; }
};

bool Load(const std::string& name, uint16_t recordSize, Image& f) {
  int64_t length = 0;
  if (platform::ReadFileStart(name, kReadLimit, f.bytes, length) != platform::kFileOk) return false;
  f.recordSize = recordSize;
  f.records = static_cast<int64_t>(f.bytes.size()) / recordSize;
  if (f.records < 1) return false;
  UnpackHeader(f.header, f.Record(0));
  // The free list as far as it goes and no further than its count: it ends
  // at a number outside the file or at one seen before.
  for (int32_t n = f.header.FreeHead; n >= 1 && n < f.records && !f.free.count(n) &&
                                      static_cast<int64_t>(f.free.size()) < f.header.FreeCount;) {
    f.free.insert(n);
    n = platform::GetInt32(f.Record(n));
  }
  return true;
}

bool SoundPage(const Image& x, uint8_t keyLength, int64_t n, Page& page) {
  if (n < 1 || n >= x.records || x.free.count(static_cast<int32_t>(n))) return false;
  DecodePage(x.Record(n), keyLength, page);
  if (page.ItemCount < 1 || page.ItemCount > ItemsPerPage) return false;
  for (int i = 0; i < page.ItemCount; ++i)
    if (page.Items[i].Key.len > keyLength || page.Items[i].Key.len == 0) return false;
  return true;
}

}  // namespace

Salvage SalvageTable(const std::string& dataName, uint16_t recordSize,
                     const std::string& indexName, uint8_t keyLength) {
  Salvage s;
  Image data, index;
  if (!Load(dataName, recordSize, data)) {
    s.problem = dataName + ": cannot be read, or shorter than its header";
    return s;
  }
  if (!Load(indexName, PageRecordSize(keyLength), index)) {
    s.problem = indexName + ": cannot be read, or shorter than its header";
    return s;
  }

  std::map<std::string, int32_t> found;  // the first page to name a key wins
  std::set<int64_t> seen;
  auto take = [&](const Page& page) {
    for (int i = 0; i < page.ItemCount; ++i) {
      const int32_t ref = page.Items[i].RecordRef;  // a packed field: copied, never bound
      found.emplace(std::string(page.Items[i].Key.View()), ref);
    }
  };
  // A page counted sound or not; a sound one's keys taken.
  auto visit = [&](int64_t n, Page& page) {
    if (!SoundPage(index, keyLength, n, page)) {
      ++s.pagesBad;
      return false;
    }
    ++s.pagesSound;
    take(page);
    return true;
  };
  // The tree first, so that its keys win over stray pages'.
  std::vector<int64_t> todo;
  if (index.header.RootPage != 0) todo.push_back(index.header.RootPage);
  while (!todo.empty()) {
    const int64_t n = todo.back();
    todo.pop_back();
    if (!seen.insert(n).second) continue;
    Page page;
    if (!visit(n, page)) continue;
    const int32_t first = page.FirstChild;
    if (first != 0) todo.push_back(first);
    for (int i = 0; i < page.ItemCount; ++i) {
      const int32_t child = page.Items[i].Child;
      if (child != 0) todo.push_back(child);
    }
  }
  for (int64_t n = 1; n < index.records; ++n) {
    if (seen.count(n) || index.free.count(static_cast<int32_t>(n))) continue;
    Page page;
    visit(n, page);
  }

  std::set<int32_t> named;
  for (const auto& [key, ref] : found) {
    if (ref < 1 || ref >= data.records || data.free.count(ref)) {
      s.lostKeys.push_back(key);
      continue;
    }
    named.insert(ref);
    const uint8_t* r = data.Record(ref);
    s.lines.push_back({key, std::vector<uint8_t>(r, r + recordSize)});
  }
  s.recordsInUse = data.records - 1 - static_cast<int64_t>(data.free.size());
  s.recordsUnnamed = s.recordsInUse - static_cast<int64_t>(named.size());
  return s;
}

}  // namespace store
