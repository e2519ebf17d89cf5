// Test hooks of the math library (declared in math_test_hooks.h).
#include "math/math_test_hooks.h"

#include "math/binding_state.h"

namespace qv::math {

namespace {

// Copies every slot with relaxed loads, in the order of functions.inl.
MathFunctions Read(const MathDispatchTable& table) {
    return {
#define QV_MATH(index, Name, Result, Params, Args) table.Name.load(std::memory_order_relaxed),
#include "math/functions.inl"
#undef QV_MATH
    };
}

void Write(MathDispatchTable* table, const MathFunctions& f) {
#define QV_MATH(index, Name, Result, Params, Args) table->Name.store(f.Name, std::memory_order_relaxed);
#include "math/functions.inl"
#undef QV_MATH
}

// Reference is the base table, not a filling step, so it writes nothing.
void RunStep(ImplementationSet set, MathDispatchTable* table) {
    switch (set) {
        case ImplementationSet::Reference:
            break;
        case ImplementationSet::X87:
            InstallX86Variants(table);
            break;
        case ImplementationSet::Sse:
            InstallSseVariants(table);
            break;
        case ImplementationSet::Sse2:
            InstallSse2Variants(table);
            break;
    }
}

}  // namespace

// Scratch is cleared to nulls first, so the non-null entries of the copy are exactly those the
// step wrote.
MathFunctions FunctionsWrittenBy(ImplementationSet set) {
    if (set == ImplementationSet::Reference) return kReferenceFunctions;
    static MathDispatchTable scratch;  // not thread safe: tests only
    Write(&scratch, MathFunctions{});
    RunStep(set, &scratch);
    return Read(scratch);
}

// Reproduces the initialisation paths: the reference table, then the x87 set, then the Sse or Sse2
// step when asked.
MathFunctions TableAfter(ImplementationSet set) {
    if (set == ImplementationSet::Reference) return kReferenceFunctions;
    static MathDispatchTable scratch;
    Write(&scratch, kReferenceFunctions);
    InstallX86Variants(&scratch);
    if (set != ImplementationSet::X87) RunStep(set, &scratch);
    return Read(scratch);
}

MathFunctions LiveTable() { return Read(g_mathTable); }

// Holds g_bindMutex so a reset cannot interleave with a binding. The stubs make the next math call
// bind the table again.
void ResetMathDispatch() {
    std::lock_guard<std::mutex> lock(g_bindMutex);
    g_tableBound.store(false, std::memory_order_relaxed);
    g_variantSet.store(MathVariantSet::Uninitialised, std::memory_order_relaxed);
    Write(&g_mathTable, kStubFunctions);
    ResetAllocatorCheck();
}

// -1 is the untested state, so IsMmxAvailable asks the processor again.
void ResetMmxState() { g_mmxState.store(-1, std::memory_order_relaxed); }
void ResetAllocatorCheck() { g_allocatorChecked.store(false, std::memory_order_relaxed); }

}  // namespace qv::math
