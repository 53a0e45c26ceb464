/*
 * Keeps the program's one store state; StoreStartUp must run before RecordBuffer, whose bytes lie
 * in the page stack allocated there.
 */
#include "store/store_state.h"

#include <new>

#include "store/fatal.h"
#include "store/journal.h"

namespace store {

StoreState g_store;

StoreStatus& Status() { return g_store; }

void SetFatalHook(HookFn hook) { g_store.FatalHook = hook; }

bool StoreBusy() { return g_store.TraceDepth != 0 || g_store.InFatal; }

void SetTableSync(bool durable) { SetJournalSync(durable); }

uint8_t* RecordBuffer() { return g_store.pages->RecordBuffer; }

void StoreStartUp() {
  // Also clears FatalHook and frees an earlier page stack, so a hook must be set after this.
  g_store = StoreState{};
  g_store.pages.reset(new (std::nothrow) PageStack{});
  if (!g_store.pages) {
    g_store.errorCode = kNoMemoryForPageStack;
    FatalError("", 0);
  }
  // Slot numbers count from 1: entry 0 holds slot 1, which starts as least recently used.
  for (int i = 0; i < PageStackSlots; ++i)
    g_store.pages->SlotOrder[i] = static_cast<int16_t>(i + 1);
}

}  // namespace store
