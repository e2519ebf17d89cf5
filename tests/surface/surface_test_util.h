// A NULLREF device and small helpers for the surface tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "quorvane/platform/d3d9.h"
#include "quorvane/platform/win_types_global.h"

namespace qv::test {

// Releases through the pointer and then nulls it, so a second call on the same variable does
// nothing. This keeps the destructor after `TearDown` and `operator&` from releasing one reference
// twice.
template <typename T>
void SafeRelease(T*& object) {
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

// Owns a counted reference.
template <typename T>
class Ref {
public:
    Ref() = default;
    // The reference held when the `Ref` goes out of scope is released here.
    ~Ref() { SafeRelease(p_); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    // Releases any reference already held before handing out the slot. Passing `&ref` to a
    // creating call therefore replaces the old object instead of leaking it, and `*&ref = raw`
    // adopts a raw pointer the caller owns.
    T** operator&() { SafeRelease(p_); return &p_; }
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

class DeviceTest : public ::testing::Test {
protected:
    // An `ASSERT` in `SetUp` ends the test before its body runs, so every test body can rely on
    // `device_` being set.
    void SetUp() override { ASSERT_EQ(CreateHeadlessDevice(&device_), S_OK); }
    void TearDown() override {
        SafeRelease(device_);
    }

    // Returns null when creation fails; the `EXPECT` has already recorded the failure. The caller
    // owns the returned reference.
    IDirect3DSurface9* Scratch(UINT width, UINT height, D3DFORMAT format) {
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(device_->CreateOffscreenPlainSurface(width, height, format, D3DPOOL_SCRATCH, &surface, nullptr),
                  S_OK);
        return surface;
    }

    // A level-0 surface of a texture in `pool`; the caller releases both.
    IDirect3DSurface9* TextureLevel(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                    D3DPOOL pool, IDirect3DTexture9** texture) {
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(device_->CreateTexture(width, height, levels, usage, format, pool, texture, nullptr), S_OK);
        // When texture creation fails the texture stays null, the level is never asked for, and
        // the null surface is returned.
        if (*texture != nullptr) {
            EXPECT_EQ((*texture)->GetSurfaceLevel(0, &surface), S_OK);
        }
        return surface;
    }

    // Every 32-bit word of a 32-bit surface, rows packed.
    static std::vector<std::uint32_t> Words(IDirect3DSurface9* surface) {
        D3DSURFACE_DESC desc{};
        surface->GetDesc(&desc);
        // One word per pixel, so this only suits 4-byte formats; a 10x6 surface gives 60 words.
        std::vector<std::uint32_t> out(std::size_t{desc.Width} * desc.Height);
        D3DLOCKED_RECT locked{};
        // On a failed lock the result is empty, so any comparison with an expected vector fails
        // instead of reading unlocked memory.
        if (FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            ADD_FAILURE() << "cannot lock the surface to read it";
            return {};
        }
        // Copied row by row because `Pitch` may be wider than `Width * 4`.
        for (UINT y = 0; y < desc.Height; ++y)
            std::memcpy(&out[std::size_t{y} * desc.Width], static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch,
                        std::size_t{desc.Width} * 4);
        surface->UnlockRect();
        return out;
    }

    // `words` must hold at least `Width * Height` entries. A failed `ASSERT` returns only from
    // `Fill`, not from the calling test.
    static void Fill(IDirect3DSurface9* surface, const std::vector<std::uint32_t>& words) {
        D3DSURFACE_DESC desc{};
        surface->GetDesc(&desc);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), S_OK);
        for (UINT y = 0; y < desc.Height; ++y)
            std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch, &words[std::size_t{y} * desc.Width],
                        std::size_t{desc.Width} * 4);
        surface->UnlockRect();
    }

    // Reads a surface that cannot be locked (default pool) through a lockable
    // render target.
    std::vector<std::uint32_t> ReadBack(IDirect3DSurface9* surface) {
        D3DSURFACE_DESC desc{};
        surface->GetDesc(&desc);
        Ref<IDirect3DSurface9> target;
        EXPECT_EQ(device_->CreateRenderTarget(desc.Width, desc.Height, desc.Format, D3DMULTISAMPLE_NONE, 0, TRUE,
                                              &target, nullptr),
                  S_OK);
        if (!target) return {};
        EXPECT_EQ(device_->StretchRect(surface, nullptr, target.get(), nullptr, D3DTEXF_NONE), S_OK);
        return Words(target.get());
    }

    IDirect3DDevice9* device_ = nullptr;
};

// Pseudo-random 32-bit words.
inline std::vector<std::uint32_t> Pattern(std::size_t count, std::uint32_t seed) {
    // Each word is the next step of a linear congruential sequence modulo 2^32. Seed 0 gives
    // 1013904223 first, and the same seed always gives the same words, so a test can regenerate
    // its source.
    std::vector<std::uint32_t> out(count);
    for (auto& w : out) {
        seed = seed * 1664525u + 1013904223u;
        w = seed;
    }
    return out;
}

// The pixels of a locked A8R8G8B8 surface as R, G, B, A bytes, rows packed;
// empty when the surface cannot be locked.
inline std::vector<std::uint8_t> RgbaBytes(IDirect3DSurface9* surface) {
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    std::vector<std::uint8_t> out(std::size_t{desc.Width} * desc.Height * 4);
    D3DLOCKED_RECT locked{};
    // Returns before unlocking because the lock never took.
    if (FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) return {};
    for (UINT y = 0; y < desc.Height; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(locked.pBits) + std::size_t{y} * locked.Pitch;
        for (UINT x = 0; x < desc.Width; ++x) {
            std::uint8_t* px = &out[(std::size_t{y} * desc.Width + x) * 4];
            // Takes byte 2 as R, byte 1 as G, byte 0 as B and byte 3 as A, the memory order of a
            // little-endian A8R8G8B8 word.
            px[0] = row[4 * x + 2];
            px[1] = row[4 * x + 1];
            px[2] = row[4 * x];
            px[3] = row[4 * x + 3];
        }
    }
    surface->UnlockRect();
    return out;
}

}  // namespace qv::test
