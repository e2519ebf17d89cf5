// The allocator check on the first math call, with a replaced global
// allocator whose zero-byte allocations break the rules (the same block every
// time, or null).
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "math/math_test_hooks.h"
#include "platform/test_hooks.h"

namespace qv::math {
namespace {

// Selects how Allocate answers zero-byte requests; only Unique follows the standard's rule.
enum class ZeroBytes { Unique, SameBlock, Null };
ZeroBytes g_zeroBytes = ZeroBytes::Unique;
// Handed out for every zero-byte request in SameBlock mode, so Release must never pass it to free.
alignas(std::max_align_t) unsigned char g_sharedBlock[16];

void* Allocate(std::size_t size) {
    if (size == 0 && g_zeroBytes == ZeroBytes::SameBlock) return g_sharedBlock;
    if (size == 0 && g_zeroBytes == ZeroBytes::Null) return nullptr;
    // Zero is rounded up to one byte because malloc(0) may return null, and Unique mode needs a
    // distinct non-null block.
    return std::malloc(size == 0 ? 1 : size);
}

void Release(void* p) {
    if (p != g_sharedBlock) std::free(p);
}

}  // namespace
}  // namespace qv::math

// Replacements of the global allocator must be declared at global scope.
void* operator new(std::size_t size) {
    void* p = qv::math::Allocate(size);
    // Throwing only for nonzero sizes lets Null mode hand a null pointer back to the allocator
    // check instead of raising bad_alloc.
    if (!p && size != 0) throw std::bad_alloc();
    return p;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return qv::math::Allocate(size); }
void operator delete(void* p) noexcept { qv::math::Release(p); }
void operator delete(void* p, std::size_t) noexcept { qv::math::Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { qv::math::Release(p); }

namespace qv::math {
namespace {

const std::string kWarning =
    "Quorvane: (WARN) Overloaded ::new and ::delete operators do not conform to C++ standards:\r\n"
    "Quorvane: (WARN) An allocation of zero bytes should return a unique non-null pointer to at\r\n"
    "Quorvane: (WARN) least zero bytes. Deletion of a null pointer should quietly do nothing.\r\n"
    "Quorvane: (WARN) Quorvane relies upon this behavior.\r\n";

// Joins the captured lines into one string; a call with the result ignored just clears earlier
// output.
std::string TakeOutput() {
    std::string all;
    for (const std::string& line : qv::testing::TakeDebugOutput()) all += line;
    return all;
}

TEST(AllocatorCheck, WarnsOnceOnTheFirstMathCall) {
    qv::testing::CaptureDebugOutput(true);
    for (ZeroBytes mode : {ZeroBytes::SameBlock, ZeroBytes::Null, ZeroBytes::Unique}) {
        SCOPED_TRACE(static_cast<int>(mode));
        // Resetting the dispatch makes this mode's first multiply run the allocator check again.
        ResetMathDispatch();
        TakeOutput();
        g_zeroBytes = mode;
        Matrix a{}, out{};
        for (int i = 0; i < 4; ++i) a.m[i][i] = 2.0f;
        // The diagonal of twos squared gives fours, and the second call gives eights; two calls
        // show the warning is printed once, not per call.
        qv::MatrixMultiply(&out, &a, &a);
        qv::MatrixMultiply(&out, &out, &a);
        // Restored before the expectations so their string allocations behave normally.
        g_zeroBytes = ZeroBytes::Unique;
        EXPECT_EQ(TakeOutput(), mode == ZeroBytes::Unique ? std::string() : kWarning);
        EXPECT_EQ(out.m[0][0], 8.0f);  // the math goes on as usual
        EXPECT_EQ(out.m[3][3], 8.0f);
        EXPECT_EQ(out.m[0][1], 0.0f);
    }
    qv::testing::CaptureDebugOutput(false);
}

}  // namespace
}  // namespace qv::math
