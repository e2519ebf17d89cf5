// Allocation faults for the tests that check how the loaders meet them: a
// test binary that links allocation_faults.cpp has its global allocation
// functions replaced, and the allocation numbered `failAt` (from 1) of those
// made while the plan is armed fails; every later one succeeds again.
#pragma once

#include <cstdint>

namespace qv::test {

struct FaultPlan {
    bool armed = false;
    std::uint64_t count = 0;
    std::uint64_t failAt = 0;
};

// The plan the replaced allocation functions follow.
extern FaultPlan g_faultPlan;

}  // namespace qv::test
