// The replaced global allocation functions of allocation_faults.h. Every form
// the library may use goes through malloc and free, so that the sanitizers
// see matching pairs.
#include "allocation_faults.h"

#include <cstdlib>
#include <new>

namespace qv::test {

FaultPlan g_faultPlan;

namespace {

void* Allocate(std::size_t size) {
    if (g_faultPlan.armed && ++g_faultPlan.count == g_faultPlan.failAt) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

void* AllocateOrThrow(std::size_t size) {
    void* p = Allocate(size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace
}  // namespace qv::test

void* operator new(std::size_t size) { return qv::test::AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return qv::test::AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return qv::test::Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return qv::test::Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
