// The record store's global state, one value for the whole program, set to
// its initial values by StoreStartUp (which also allocates the page stack).
#pragma once

#include <cstdint>

namespace store {

using HookFn = void (*)();

struct StoreState {
  bool StoreOk = true;
  uint16_t errorCode = 0;
  HookFn FatalHook = nullptr;
  // Page stack, record buffer, trace and the rest: see store_state.cpp.
};

StoreState& Store();

// Start-up of the record store: clears the state and the trace, allocates
// and clears the page stack and the record buffer.
void StoreStartUp();

}  // namespace store
