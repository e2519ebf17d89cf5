// The renderer that draws nothing: a HAL device that runs a program's
// frames without a GPU or a window to show them in.
#include "platform/d3d9/renderer.h"

namespace qv::platform {
namespace {

class NullRenderer final : public Renderer {
public:
    void Clear(DWORD, const D3DRECT*, DWORD, D3DCOLOR, float) override {}
    void SetTransform(const D3DMATRIX&) override {}
    void SetCullMode(DWORD) override {}
    void SetLighting(bool) override {}
    void SetDepthTest(bool, DWORD, bool) override {}
    // Buffer names are never zero, which the device takes for "none".
    std::uint32_t CreateBufferObject() override { return ++lastBuffer_; }
    void UploadBufferObject(std::uint32_t, const void*, std::size_t) override {}
    void DeleteBufferObject(std::uint32_t) override {}
    void Draw(D3DPRIMITIVETYPE, std::uint32_t, std::size_t, std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void Present(bool) override {}

private:
    std::uint32_t lastBuffer_ = 0;
};

}  // namespace

std::unique_ptr<Renderer> CreateNullRenderer() { return std::make_unique<NullRenderer>(); }

}  // namespace qv::platform
