// Internal to the record store (its public face: table.h and status.h).
// Index insertion and deletion. Both keep the tree rules stated in
// index_file.cpp: a full page is split into two of MinItemsPerPage items
// with the middle item moving up (a new root when the old root splits); a
// deleted internal key is replaced by its in-order predecessor, and a page
// left with fewer than MinItemsPerPage items borrows from a sibling (the
// right one when there is one) or is merged with it; an emptied root is
// dropped. Both clear the index's cursor. Neither touches the data file.
// Changed pages stay dirty in the page stack.
#pragma once

#include "store/index_file.h"

namespace store {

// StoreOk false when the key is already present; nothing changes then.
void AddKey(KeyIndex& x, RecordRef ref, Key& key);
// StoreOk false when the key is missing; ref is set only when it was removed.
void DeleteKey(KeyIndex& x, RecordRef& ref, Key& key);

}  // namespace store
