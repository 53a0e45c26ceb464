#include "store/store_state.h"

namespace store {

namespace {
StoreState g_store;
}

StoreState& Store() { return g_store; }

void StoreStartUp() { g_store = StoreState{}; }

}  // namespace store
