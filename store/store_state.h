// Internal to the record store. Its global state, one value for the whole program, set to
// its initial values by StoreStartUp (which also allocates the page stack).
//
// StoreOk and errorCode are how every record-store operation reports: StoreOk
// the expected outcomes (found, opened, added), errorCode the error number
// the fatal check examines (0 = none). The trace names the operations in
// progress for the fatal report (store/fatal.h).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/counted_str.h"
#include "store/data_file.h"
#include "store/index_file.h"
#include "store/status.h"

namespace store {

struct Table;

// One slot of the page stack. A slot with an owner holds page PageNo of that
// index in memory form; the slots never move, so page references stay valid
// until the slot is taken for another page.
struct PageSlot {
  Page page;
  KeyIndex* Owner = nullptr;
  int32_t PageNo = 0;
  bool Dirty = false;
};

struct PageStack {
  PageSlot Slots[PageStackSlots];         // slot s (1-based) is Slots[s - 1]
  int16_t SlotOrder[PageStackSlots] = {};  // slot numbers, least recently used first
  uint8_t RecordBuffer[RecordBufferSize] = {};
};

constexpr int kTraceNames = 8;

// The status fields (StoreOk, errorCode, FatalHook) come first, from the
// public StoreStatus.
struct StoreState : StoreStatus {
  bool InFatal = false;
  uint8_t TraceDepth = 0;
  // Names are string literals, kept as pointers: the trace is entered on
  // every call, and only a fatal report reads it.
  const char* OuterOpName = "";    // entered at depth 1: what the application called
  const char* CurrentOpName = "";  // innermost operation in progress: the one that fails
  const char* TraceNames[kTraceNames] = {};  // operation names by depth
  // While a record is copied out of the cache without entering the trace
  // (GetHeldRec), the names the read would have entered, null-ended: a fault
  // in a mapping there is reported as inside them. Read by a signal handler.
  const char* const* volatile UntracedRead = nullptr;
  RecordRef TableRecordRef = 0;            // carries a record number within one table operation
  std::unique_ptr<PageStack> pages;        // allocated by StoreStartUp
  Table* changing = nullptr;               // the table whose change is open, for the fatal path
};

// The one store state of the program; reached on every operation, so the
// accessor is inline.
extern StoreState g_store;
inline StoreState& Store() { return g_store; }

// The shared scratch record buffer (RecordBufferSize bytes).
uint8_t* RecordBuffer();

}  // namespace store
