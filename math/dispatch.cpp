// The math dispatch table: first-use stubs, public entry points, the
// reference table, the library initialisation and the filling steps.
#include "math/dispatch.h"
#include "math/binding_state.h"

#include <mutex>
#include <type_traits>

#include "math/library_queries.h"
#include "math/processor.h"
#include "math/variant_choice.h"
#include "platform/win_kernel.h"
#include "platform/win_registry.h"

namespace qv {
namespace math {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// First-use stubs: bind the whole table, then call through the entry again
// with the same arguments.
#define QV_MATH(index, Name, Result, Params, Args) \
    Result Name##Stub Params {                     \
        InitMathLibrary();                         \
        return g_mathTable.Name.load(kRelaxed) Args; \
    }
#include "math/functions.inl"
#undef QV_MATH

// SetMathProcessorVariants(false) is in force.
std::atomic<bool> g_programDisabled{false};

template <typename Fn>
void Put(std::atomic<Fn>& slot, Fn fn) {
    slot.store(fn, kRelaxed);
}

}  // namespace

// Relaxed atomics: plain loads and stores on x86, and no data race between a
// binding thread and a thread that reads the table or the choice meanwhile.
std::atomic<MathVariantSet> g_variantSet{MathVariantSet::Uninitialised};

MathDispatchTable g_mathTable = {
#define QV_MATH(index, Name, Result, Params, Args) {&Name##Stub},
#include "math/functions.inl"
#undef QV_MATH
};

const MathFunctions kStubFunctions = {
#define QV_MATH(index, Name, Result, Params, Args) &Name##Stub,
#include "math/functions.inl"
#undef QV_MATH
};

const MathFunctions kReferenceFunctions = {
#define QV_MATH(index, Name, Result, Params, Args) &ref::Name,
#include "math/functions.inl"
#undef QV_MATH
};

// The table order is fixed: check each entry's index against its place.
#define QV_MATH(index, Name, Result, Params, Args) \
    static_assert(static_cast<int>(MathEntry::Name) == index, #Name " is out of order");
#include "math/functions.inl"
#undef QV_MATH

void InstallX86Variants([[maybe_unused]] MathDispatchTable* t) {
#if QV_MATH_X86
    Put(t->Vec2Transform, &x87::Vec2Transform);
    Put(t->Vec3Transform, &x87::Vec3Transform);
    Put(t->Vec4Transform, &x87::Vec4Transform);
    Put(t->MatrixMultiply, &x87::MatrixMultiply);
    Put(t->MatrixMultiplyTranspose, &x87::MatrixMultiplyTranspose);
    Put(t->Vec2TransformNormal, &x87::Vec2TransformNormal);
    Put(t->Vec3TransformNormal, &x87::Vec3TransformNormal);
    Put(t->Vec3Normalize, &x87::Vec3Normalize);
    // Planes transform as 4-vectors: the same code as Vec4Transform.
    Put(t->PlaneTransform, &x87::PlaneTransform);
#endif
}

#if QV_MATH_X86
namespace {
// The entries that the SSE and SSE2 steps both fill with the SSE code.
void InstallSharedSseVariants(MathDispatchTable* t) {
    Put(t->Vec2Transform, &sse::Vec2Transform);
    Put(t->Vec3Transform, &sse::Vec3Transform);
    Put(t->Vec4Transform, &sse::Vec4Transform);
    Put(t->MatrixMultiply, &sse::MatrixMultiply);
    Put(t->MatrixMultiplyTranspose, &sse::MatrixMultiplyTranspose);
    Put(t->Vec2TransformNormal, &sse::Vec2TransformNormal);
    Put(t->Vec3TransformNormal, &sse::Vec3TransformNormal);
    Put(t->PlaneTransform, &sse::PlaneTransform);
    Put(t->Vec4Normalize, &sse::Vec4Normalize);
    Put(t->Vec2TransformCoord, &sse::Vec2TransformCoord);
    Put(t->Vec3TransformCoord, &sse::Vec3TransformCoord);
    Put(t->MatrixDeterminant, &sse::MatrixDeterminant);
    Put(t->Vec2Hermite, &sse::Vec2Hermite);
    Put(t->MatrixInverse, &sse::MatrixInverse);
    Put(t->QuaternionMultiply, &sse::QuaternionMultiply);
    Put(t->QuaternionNormalize, &sse::QuaternionNormalize);
    Put(t->PlaneIntersectLine, &sse::PlaneIntersectLine);
    Put(t->Vec2CatmullRom, &sse::Vec2CatmullRom);
    Put(t->Vec2Barycentric, &sse::Vec2Barycentric);
    Put(t->Vec3Hermite, &sse::Vec3Hermite);
    Put(t->Vec3CatmullRom, &sse::Vec3CatmullRom);
    Put(t->Vec3Barycentric, &sse::Vec3Barycentric);
    Put(t->Vec4Hermite, &sse::Vec4Hermite);
    Put(t->Vec4CatmullRom, &sse::Vec4CatmullRom);
    Put(t->Vec4Barycentric, &sse::Vec4Barycentric);
    Put(t->UpdateSkinnedMesh, &sse::UpdateSkinnedMesh);
    Put(t->TessellateNPatch, &sse::TessellateNPatch);
}
}  // namespace
#endif

void InstallSseVariants([[maybe_unused]] MathDispatchTable* t) {
#if QV_MATH_X86
    InstallSharedSseVariants(t);
    Put(t->Vec3Normalize, &sse::Vec3Normalize);
    Put(t->PlaneFromPoints, &sse::PlaneFromPoints);
    Put(t->Vec4Cross, &sse::Vec4Cross);
    Put(t->PlaneNormalize, &sse::PlaneNormalize);
    Put(t->QuaternionRotationMatrix, &sse::QuaternionRotationMatrix);
    Put(t->QuaternionRotationYawPitchRoll, &sse::QuaternionRotationYawPitchRoll);
    Put(t->MatrixShadow, &sse::MatrixShadow);
    Put(t->MatrixReflect, &sse::MatrixReflect);
    Put(t->QuaternionInverse, &sse::QuaternionInverse);
    Put(t->HalfToFloatArray, &sse::HalfToFloatArray);
    Put(t->Vec2TransformArray, &sse::Vec2TransformArray);
    Put(t->Vec2TransformCoordArray, &sse::Vec2TransformCoordArray);
    Put(t->Vec2TransformNormalArray, &sse::Vec2TransformNormalArray);
    Put(t->Vec3TransformArray, &sse::Vec3TransformArray);
    Put(t->Vec3TransformCoordArray, &sse::Vec3TransformCoordArray);
    Put(t->Vec3TransformNormalArray, &sse::Vec3TransformNormalArray);
    Put(t->Vec4TransformArray, &sse::Vec4TransformArray);
    Put(t->PlaneTransformArray, &sse::PlaneTransformArray);
#endif
}

// Like the SSE step, with SSE2 code of its own in some entries; the quaternion
// inverse keeps its reference implementation.
void InstallSse2Variants([[maybe_unused]] MathDispatchTable* t) {
#if QV_MATH_X86
    InstallSharedSseVariants(t);
    Put(t->Vec3Normalize, &sse2::Vec3Normalize);
    Put(t->PlaneFromPoints, &sse2::PlaneFromPoints);
    Put(t->Vec4Cross, &sse2::Vec4Cross);
    Put(t->PlaneNormalize, &sse2::PlaneNormalize);
    Put(t->QuaternionRotationMatrix, &sse2::QuaternionRotationMatrix);
    Put(t->QuaternionRotationYawPitchRoll, &sse2::QuaternionRotationYawPitchRoll);
    Put(t->MatrixShadow, &sse2::MatrixShadow);
    Put(t->MatrixReflect, &sse2::MatrixReflect);
    Put(t->HalfToFloatArray, &sse2::HalfToFloatArray);
    Put(t->Vec2TransformArray, &sse2::Vec2TransformArray);
    Put(t->Vec2TransformCoordArray, &sse2::Vec2TransformCoordArray);
    Put(t->Vec2TransformNormalArray, &sse2::Vec2TransformNormalArray);
    Put(t->Vec3TransformArray, &sse2::Vec3TransformArray);
    Put(t->Vec3TransformCoordArray, &sse2::Vec3TransformCoordArray);
    Put(t->Vec3TransformNormalArray, &sse2::Vec3TransformNormalArray);
    Put(t->Vec4TransformArray, &sse2::Vec4TransformArray);
    Put(t->PlaneTransformArray, &sse2::PlaneTransformArray);
#endif
}

// The 3DNow!, extended 3DNow! and AMD SSE sets are not built: the flags are
// read and nothing is written, so the table keeps the reference and x87 sets.
std::uint32_t InstallAmdVariants(MathDispatchTable* /*table*/) { return GetProcessorFeatureFlags(); }

// Binding runs once, under a lock. A thread whose first math call comes
// while another thread binds waits for the binding to end, instead of going
// round its stub again and again (each round one more stack frame) until
// the entry has been filled.
std::mutex g_bindMutex;
std::atomic<bool> g_tableBound{false};

namespace {

// What the choice depends on, asked of the registry, the operating system
// and the processor.
MathChoiceInputs GatherChoiceInputs() {
    MathChoiceInputs in;
    std::uint32_t value = 0;
    if (ReadDirect3DRegistryValue(REG_DWORD, "DisablePSGP", &value, sizeof(value)) == 1) in.disablePsgp = value;
    value = 0;
    if (ReadDirect3DRegistryValue(REG_DWORD, "DisableQuorvanePSGP", &value, sizeof(value)) == 1) {
        in.hasOwnSwitch = true;
        in.ownSwitch = value;
    }
    in.os3DNow = IsProcessorFeaturePresent(PF_3DNOW_INSTRUCTIONS_AVAILABLE) != 0;
    in.osSse = IsProcessorFeaturePresent(PF_XMMI_INSTRUCTIONS_AVAILABLE) != 0;
    in.simd = QuerySimdSupport();
    in.programDisabled = g_programDisabled.load(kRelaxed);
    return in;
}

// Writes one set's own entries into `table`.
void InstallOneSet(MathVariantSet set, MathDispatchTable* table) {
    switch (set) {
        case MathVariantSet::Amd: InstallAmdVariants(table); break;
        case MathVariantSet::Sse2: InstallSse2Variants(table); break;
        case MathVariantSet::Sse: InstallSseVariants(table); break;
        case MathVariantSet::None:
        case MathVariantSet::Uninitialised: break;
    }
}

// Fills `table` with the choice: the reference set, the x87 set over it, the
// set beneath the chosen one, then the chosen set's own step.
void InstallVariantSet(const MathVariantChoice& choice, MathDispatchTable* table) {
#define QV_MATH(index, Name, Result, Params, Args) Put(table->Name, kReferenceFunctions.Name);
#include "math/functions.inl"
#undef QV_MATH
    InstallX86Variants(table);
    InstallOneSet(choice.beneath, table);
    InstallOneSet(choice.set, table);
}

// The choice is made on a table of its own and then published, each live
// entry going from its stub straight to its final implementation: a thread
// that calls meanwhile gets either that implementation or its stub (which
// waits for the binding), never an intermediate set whose last bits differ.
MathVariantSet BindTable() {
    MathDispatchTable chosen;
    const MathVariantChoice choice = ChooseMathVariants(GatherChoiceInputs());
    const MathVariantSet set = choice.set;
    InstallVariantSet(choice, &chosen);
#define QV_MATH(index, Name, Result, Params, Args) Put(g_mathTable.Name, chosen.Name.load(kRelaxed));
#include "math/functions.inl"
#undef QV_MATH
    g_variantSet.store(set, kRelaxed);
    return set;
}

}  // namespace

void SetProcessorVariants(bool enabled) {
    std::lock_guard<std::mutex> lock(g_bindMutex);
    g_programDisabled.store(!enabled, kRelaxed);
    // A bound table is bound again; an unbound one reads the switch when it
    // binds.
    if (g_tableBound.load(std::memory_order_acquire)) BindTable();
}

MathVariantSet InitMathLibrary() {
    CheckAllocatorConformance();
    if (g_tableBound.load(std::memory_order_acquire)) return g_variantSet.load(kRelaxed);
    std::lock_guard<std::mutex> lock(g_bindMutex);
    const MathVariantSet current = g_variantSet.load(kRelaxed);
    if (current != MathVariantSet::Uninitialised) return current;
    const MathVariantSet chosen = BindTable();
    g_tableBound.store(true, std::memory_order_release);
    return chosen;
}

}  // namespace math

// Public entry points: one indirect call through the table.
#define QV_MATH(index, Name, Result, Params, Args)                                        \
    Result Name Params { return math::g_mathTable.Name.load(std::memory_order_relaxed) Args; } \
    static_assert(std::is_same_v<decltype(&Name), math::Name##Sig*>);
#include "math/functions.inl"
#undef QV_MATH

void SetMathProcessorVariants(bool enabled) { math::SetProcessorVariants(enabled); }

}  // namespace qv
