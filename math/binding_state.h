// The math library's first-use state: what binds once per process (the
// table, the MMX answer, the allocator check). The testing library's resets
// put it back to its state at load; the library itself never does.
#pragma once

#include <atomic>
#include <mutex>

#include "math/dispatch.h"

namespace qv::math {

extern std::mutex g_bindMutex;                 // held while the table binds
extern std::atomic<bool> g_tableBound;         // the table holds its chosen set
extern std::atomic<MathVariantSet> g_variantSet;
extern std::atomic<int> g_mmxState;            // IsMmxAvailable: -1 untested, 0, 1
extern std::atomic<bool> g_allocatorChecked;

}  // namespace qv::math
