// Internal to the record store (its public face: table.h and status.h).
// Index search: exact lookup, the first key at or above a given one, and the
// walk to the next key. Each open index has one current position, its cursor
// stack; FindKey and SearchKey set it, NextKey continues from it, and every
// change of the index clears it. Outcomes are reported in StoreOk.
#pragma once

#include <cstdint>

#include "store/index_file.h"

namespace store {

// Unsigned byte order, a key directly after each of its prefixes: -1, 0 or 1.
int CompareKeys(const Key& a, const Key& b);

// Shortens the key to at most k characters, in the caller's variable.
template <std::size_t N>
void ClipKey(platform::CountedStr<N>& key, int k) {
  if (key.len > k) key.len = static_cast<uint8_t>(k);
}

// Binary search of one page: true when item m equals the key; h is the number
// of items below the key (m - 1 when found), the child to descend through.
bool SearchPage(const Page& page, const Key& key, int& h, int& m);

void FindKey(KeyIndex& x, RecordRef& ref, Key& key);
void SearchKey(KeyIndex& x, RecordRef& ref, Key& key);
void NextKey(KeyIndex& x, RecordRef& ref, Key& key);
// The common step of a walk, taken without a fetch: when the cursor stands
// on an item of the leaf last used and a further item follows there, the
// cursor moves onto it as NextKey would, and the item is returned (a key
// longer than MaxKeyLen still to be clipped). Null otherwise, having
// changed nothing. Sets no StoreOk.
const IndexItem* StepInLeaf(KeyIndex& x);

// A hint after NextKey: the records the cursor's next few keys name are
// asked for early, so that a walk's reads of them overlap. Changes nothing
// (the page stack's slots and order included) and makes no call.
void PrefetchWalkAhead(const KeyIndex& x, const RecordFile& data);
// Its own test first, inline: a data file this small stays in the
// processor's caches, where a hint costs more than the wait it would hide.
constexpr int64_t kPrefetchFromBytes = 1 << 20;
inline void PrefetchWalkAheadIfLarge(const KeyIndex& x, const RecordFile& data) {
  if (static_cast<int64_t>(data.RecordCount) * data.RecordSize >= kPrefetchFromBytes) PrefetchWalkAhead(x, data);
}

// Internal: the exact lookup that FindKey and SearchKey share.
void LocateKey(KeyIndex& x, RecordRef& ref, Key& key);

}  // namespace store
