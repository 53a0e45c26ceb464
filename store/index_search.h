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
// Whether a page's keys ascend strictly, above lo and below hi (a null
// bound: none), each key's rank worked out once; true for a page of none.
bool KeysAscend(const Page& page, const Key* lo, const Key* hi);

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
// NextKey's step where StepInLeaf finds none: through the tree, fetching
// pages (the caller is in NextKey's trace). The item the cursor moves onto,
// as StepInLeaf returns it; null at the end of the keys, the cursor cleared.
const IndexItem* StepThroughTree(KeyIndex& x);

// A hint after NextKey has entered a leaf: the records its keys name, and
// that of the parent's item after it, scattered over the data file, are asked
// for at once, so that their reads overlap; so is the next leaf's page, from
// the file's cache, not through the page stack, whose slots a hint must not
// change. Changes nothing but x's WalkHinted, and makes no call; a leaf whose
// records went out a leaf ahead asks for them no more. Within a leaf a step
// needs none.
void PrefetchWalkAhead(KeyIndex& x, const RecordFile& data);

// Internal: the exact lookup that FindKey and SearchKey share.
void LocateKey(KeyIndex& x, RecordRef& ref, Key& key);

}  // namespace store
