// A headless device for pixel work, each thread its own.
#pragma once

#include "quorvane/platform/d3d9.h"

namespace qv::tools {

class NullDevice {
public:
    NullDevice();
    ~NullDevice();
    NullDevice(const NullDevice&) = delete;
    NullDevice& operator=(const NullDevice&) = delete;

    // Null when the device could not be made.
    IDirect3DDevice9* get() const { return device_; }

private:
    IDirect3DDevice9* device_ = nullptr;
};

// Owns one counted reference.
template <typename T>
class Ref {
public:
    Ref() = default;
    ~Ref() { Reset(); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    T** Receive() { Reset(); return &p_; }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    void Reset() {
        if (p_ != nullptr) p_->Release();
        p_ = nullptr;
    }

private:
    T* p_ = nullptr;
};

}  // namespace qv::tools
