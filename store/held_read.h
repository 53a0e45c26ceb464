// Internal to the record store. A data record read where the file's cache
// holds it: the commonest read of all, inline wherever it is made.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/files.h"
#include "store/data_file.h"
#include "store/store_state.h"

namespace store {

// Record n's bytes in the file's cache outside a change, where reading them
// cannot fail (but for a fault in a mapping, `mapped`); null when the read
// must take the full path.
inline const uint8_t* HeldBytes(RecordFile& f, int32_t recordNo, bool& mapped) {
  mapped = false;
  return f.change == nullptr ? platform::FileHeldRecord(f.file, recordNo, mapped) : nullptr;
}

// A data record's copy as two overlapping moves of a fixed size: as a copy of
// a size known only at run time it would be a call.
inline void CopyRecord(void* to, const uint8_t* from, std::size_t size) {
  auto* out = static_cast<uint8_t*>(to);
  if (size >= 32 && size <= 64) {
    uint8_t head[32], tail[32];
    std::memcpy(head, from, 32);
    std::memcpy(tail, from + size - 32, 32);
    std::memcpy(out, head, 32);
    std::memcpy(out + size - 32, tail, 32);
  } else if (size >= 16 && size < 32) {
    uint8_t head[16], tail[16];
    std::memcpy(head, from, 16);
    std::memcpy(tail, from + size - 16, 16);
    std::memcpy(out, head, 16);
    std::memcpy(out + size - 16, tail, 16);
  } else {
    std::memcpy(out, from, size);
  }
}

// GetRec's case that cannot fail but for a fault in a mapping: outside a
// change, no fault armed, and the record held by the file's cache. Copies it
// without entering the trace; a fault in a mapping during the copy is
// reported with the names of `trail` (null-ended) entered, as the trace
// would hold them had the read entered it. False, having done nothing,
// otherwise; the caller then reads through GetRec.
inline bool GetHeldRec(RecordFile& f, int32_t recordNo, void* buffer, const char* const* trail) {
  bool mapped = false;
  const uint8_t* bytes = HeldBytes(f, recordNo, mapped);
  if (bytes == nullptr) return false;
  // Two stores instead of the trace's entry and exit; the fences keep the
  // copy between them.
  StoreState& s = Store();
  s.UntracedRead = trail;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  CopyRecord(buffer, bytes, f.file.RecordSize());
  std::atomic_signal_fence(std::memory_order_seq_cst);
  s.UntracedRead = nullptr;
  return true;
}

}  // namespace store
