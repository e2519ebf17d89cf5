// The HAL device draws real pixels through OpenGL: known triangles under
// known transforms, read back from the last presented frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quorvane/platform/d3d9.h"
#include "platform/test_hooks.h"
#include "platform/win_kernel.h"
#include "platform/win_user.h"
#include "support/prerequisite.h"

namespace qv::platform {
namespace {

// Matches the D3DFVF_XYZ | D3DFVF_DIFFUSE layout: three floats then one packed ARGB colour, 16
// bytes, the stride given to SetStreamSource.
struct Vertex {
    float x, y, z;
    D3DCOLOR color;
};

D3DMATRIX Identity() {
    D3DMATRIX m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

// The back buffer size requested in SetUp; Present checks that every frame read back has it.
constexpr UINT kWidth = 800, kHeight = 600;

// Each case with each renderer the registry switch names.
class DrawTest : public ::testing::TestWithParam<const char*> {
protected:
    // Virtual so FullScreenDrawTest can return FALSE; SetUp reads it once, before the device is
    // created.
    virtual BOOL Windowed() const { return TRUE; }

    void SetUp() override {
        // These tests need a real X display, named by DISPLAY.
        QV_REQUIRE(std::getenv("DISPLAY") != nullptr, "an X display (run under xvfb-run)");
        // The switch must be set before the device is created; each instantiation runs once per
        // switch value.
        qv::testing::SetRegistryString("QuorvaneRenderer", GetParam());
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = kWidth;
        pp.BackBufferHeight = kHeight;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Windowed = Windowed();
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D16;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device_),
                  S_OK);
        // Lighting is off so vertex colours reach the pixels unchanged;
        // LightingWithoutLightsDrawsBlack shows that lighting on gives black.
        ASSERT_EQ(device_->SetRenderState(D3DRS_LIGHTING, FALSE), S_OK);
        ASSERT_EQ(device_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE), S_OK);
    }
    // Buffers are released before the device and the device before the IDirect3D9; device_ may
    // already be null, as TheLastFrameSurvivesTheDevice leaves it.
    void TearDown() override {
        for (IDirect3DVertexBuffer9* buffer : buffers_) buffer->Release();
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
        qv::testing::ClearRegistryValue("QuorvaneRenderer");
    }

    // EXPECT rather than ASSERT because gtest's fatal assertions only work in functions returning
    // void. Every buffer is recorded in buffers_ so TearDown releases it.
    IDirect3DVertexBuffer9* Buffer(const std::vector<Vertex>& vertices) {
        IDirect3DVertexBuffer9* buffer = nullptr;
        const UINT bytes = static_cast<UINT>(vertices.size() * sizeof(Vertex));
        EXPECT_EQ(device_->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_DIFFUSE,
                                              D3DPOOL_MANAGED, &buffer, nullptr),
                  S_OK);
        void* data = nullptr;
        EXPECT_EQ(buffer->Lock(0, 0, &data, D3DLOCK_NOSYSLOCK), S_OK);
        std::memcpy(data, vertices.data(), bytes);
        EXPECT_EQ(buffer->Unlock(), S_OK);
        buffers_.push_back(buffer);
        return buffer;
    }

    // A square strip covering x0..x1, y0..y1 (clip units) at depth z.
    IDirect3DVertexBuffer9* Quad(float x0, float y0, float x1, float y1, float z, D3DCOLOR color) {
        // The vertex order (x0,y0), (x0,y1), (x1,y0), (x1,y1) makes two strip triangles that
        // together cover the rectangle.
        return Buffer({{x0, y0, z, color}, {x0, y1, z, color}, {x1, y0, z, color}, {x1, y1, z, color}});
    }

    // Two triangles, the default, use a four-vertex strip such as Quad's; one triangle uses three
    // vertices.
    void DrawStrip(IDirect3DVertexBuffer9* buffer, UINT triangles = 2) {
        ASSERT_EQ(device_->SetStreamSource(0, buffer, 0, sizeof(Vertex)), S_OK);
        ASSERT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, triangles), S_OK);
    }

    qv::testing::PresentedFrame Present() {
        EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
        qv::testing::PresentedFrame frame;
        EXPECT_TRUE(qv::testing::ReadLastPresentedFrame(&frame));
        EXPECT_EQ(frame.width, kWidth);
        EXPECT_EQ(frame.height, kHeight);
        return frame;
    }

    // Pixels are row-major with y counted from the top row. std::size_t{y} widens before
    // multiplying, and at() throws rather than reading outside the frame.
    static std::uint32_t At(const qv::testing::PresentedFrame& frame, UINT x, UINT y) {
        return frame.pixels.at(std::size_t{y} * frame.width + x);
    }

    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    std::vector<IDirect3DVertexBuffer9*> buffers_;
};

TEST_P(DrawTest, ClearColourFillsTheFrame) {
    // 0xFF336699 is expected back as 0x336699: the read-back pixels carry no alpha byte.
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF336699u, 1.0f, 0), S_OK);
    const auto frame = Present();
    EXPECT_EQ(At(frame, 0, 0), 0x336699u);
    EXPECT_EQ(At(frame, 799, 599), 0x336699u);

    // A rectangle clears only its pixels, counted from the top row.
    const D3DRECT rect{10, 20, 30, 40};
    ASSERT_EQ(device_->Clear(1, &rect, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), S_OK);
    const auto second = Present();
    EXPECT_EQ(At(second, 10, 20), 0xFF0000u);
    EXPECT_EQ(At(second, 29, 39), 0xFF0000u);
    EXPECT_EQ(At(second, 30, 39), 0x336699u);
    EXPECT_EQ(At(second, 10, 19), 0x336699u);
}

// Traced with 800 x 600: clip x 0..1 maps to columns 400..800. Clip y 0.5 maps to row 600 * (1 -
// 0.5) / 2 = 150, and y -0.5 maps to row 450. The probes sit just inside and just outside those
// edges. Culling is off, so the strip's winding does not matter.
TEST_P(DrawTest, StripUnderKnownTransformsLandsWhereTheMathSays) {
    // World: scale by 0.5; view: move right by 0.5; projection: identity.
    // The quad -1..1 becomes clip x 0..1, y -0.5..0.5: the right half of
    // the frame's middle band.
    D3DMATRIX world = Identity(), view = Identity();
    world.m[0][0] = world.m[1][1] = 0.5f;
    view.m[3][0] = 0.5f;  // translation in row 3, for row vectors
    ASSERT_EQ(device_->SetTransform(D3DTS_WORLD, &world), S_OK);
    ASSERT_EQ(device_->SetTransform(D3DTS_VIEW, &view), S_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), S_OK);
    IDirect3DVertexBuffer9* quad = Quad(-1, -1, 1, 1, 0.5f, 0xFF00FF00u);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0), S_OK);
    ASSERT_EQ(device_->BeginScene(), S_OK);
    DrawStrip(quad);
    ASSERT_EQ(device_->EndScene(), S_OK);
    const auto frame = Present();
    EXPECT_EQ(At(frame, 600, 300), 0x00FF00u);
    EXPECT_EQ(At(frame, 405, 160), 0x00FF00u);  // near the top-left corner of the quad
    EXPECT_EQ(At(frame, 395, 300), 0u) << "left of x = 0";
    EXPECT_EQ(At(frame, 600, 140), 0u) << "above y = 0.5 (row 150)";
    EXPECT_EQ(At(frame, 600, 460), 0u) << "below y = -0.5 (row 450)";
}

// The red quad spans columns 200..600 and the blue one columns 400..800, so column 450 is overlap,
// 700 is blue only and 300 is red only. Depth was cleared to 1.0, so both pass on their own.
TEST_P(DrawTest, DepthOrderFollowsZWhateverTheDrawOrder) {
    // Red near (z 0.2) drawn first, blue far (z 0.8) second: red stays in
    // front where they overlap, with the default less-or-equal depth test.
    ASSERT_EQ(device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), S_OK);
    IDirect3DVertexBuffer9* nearQuad = Quad(-0.5f, -0.5f, 0.5f, 0.5f, 0.2f, 0xFFFF0000u);
    IDirect3DVertexBuffer9* farQuad = Quad(0.0f, -1.0f, 1.0f, 1.0f, 0.8f, 0xFF0000FFu);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0), S_OK);
    ASSERT_EQ(device_->BeginScene(), S_OK);
    DrawStrip(nearQuad);
    DrawStrip(farQuad);
    ASSERT_EQ(device_->EndScene(), S_OK);
    const auto frame = Present();
    EXPECT_EQ(At(frame, 450, 300), 0xFF0000u) << "overlap: the nearer red wins";
    EXPECT_EQ(At(frame, 700, 300), 0x0000FFu) << "blue alone";
    EXPECT_EQ(At(frame, 300, 300), 0xFF0000u) << "red alone";

    // Depth 1.1 is beyond the far plane: clipped away.
    IDirect3DVertexBuffer9* beyond = Quad(-1, -1, 1, 1, 1.1f, 0xFFFFFFFFu);
    ASSERT_EQ(device_->BeginScene(), S_OK);
    DrawStrip(beyond);
    ASSERT_EQ(device_->EndScene(), S_OK);
    EXPECT_EQ(At(Present(), 100, 100), 0u);
}

// On screen the left triangle runs from (0,300) up to (0,0) and then to (400,300), clockwise with
// y pointing down. Pixel (150,250) is clip (-0.625, 0.167), inside it. Pixel (450,100) is clip
// (0.125, 0.667), inside the right triangle.
TEST_P(DrawTest, CullModeDecidesWhichWindingIsDrawn) {
    // One triangle of each winding, as seen on the screen.
    IDirect3DVertexBuffer9* clockwise = Buffer({{-1, 0, 0.5f, 0xFFFFFFFFu}, {-1, 1, 0.5f, 0xFFFFFFFFu},
                                                {0, 0, 0.5f, 0xFFFFFFFFu}});  // left: on screen clockwise
    IDirect3DVertexBuffer9* counter = Buffer({{0, 0, 0.5f, 0xFFFFFFFFu}, {1, 1, 0.5f, 0xFFFFFFFFu},
                                              {0, 1, 0.5f, 0xFFFFFFFFu}});  // right: counter-clockwise
    struct Case {
        DWORD cull;
        bool clockwiseShown, counterShown;
    };
    // D3DCULL_CCW removes counter-clockwise triangles and D3DCULL_CW removes clockwise ones.
    const Case cases[] = {{D3DCULL_NONE, true, true}, {D3DCULL_CCW, true, false}, {D3DCULL_CW, false, true}};
    for (const Case& c : cases) {
        ASSERT_EQ(device_->SetRenderState(D3DRS_CULLMODE, c.cull), S_OK);
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0), S_OK);
        ASSERT_EQ(device_->BeginScene(), S_OK);
        DrawStrip(clockwise, 1);
        DrawStrip(counter, 1);
        ASSERT_EQ(device_->EndScene(), S_OK);
        const auto frame = Present();
        EXPECT_EQ(At(frame, 150, 250), c.clockwiseShown ? 0xFFFFFFu : 0u) << "cull " << c.cull;
        EXPECT_EQ(At(frame, 450, 100), c.counterShown ? 0xFFFFFFu : 0u) << "cull " << c.cull;
    }
}

// With lighting on and no light set, the white quad comes out black; the grey clear shows the
// pixel really was drawn and not left from the clear.
TEST_P(DrawTest, LightingWithoutLightsDrawsBlack) {
    ASSERT_EQ(device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), S_OK);
    IDirect3DVertexBuffer9* quad = Quad(-1, -1, 1, 1, 0.5f, 0xFFFFFFFFu);
    ASSERT_EQ(device_->SetRenderState(D3DRS_LIGHTING, TRUE), S_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF808080u, 1.0f, 0), S_OK);
    ASSERT_EQ(device_->BeginScene(), S_OK);
    DrawStrip(quad);
    ASSERT_EQ(device_->EndScene(), S_OK);
    EXPECT_EQ(At(Present(), 400, 300), 0u);
}

// The buffer is filled green by Quad, then relocked and rewritten yellow; the draw must use the
// rewritten colours.
TEST_P(DrawTest, RelockedManagedBufferIsDrawnWithItsNewContents) {
    ASSERT_EQ(device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), S_OK);
    IDirect3DVertexBuffer9* quad = Quad(-1, -1, 1, 1, 0.5f, 0xFF00FF00u);
    Vertex* vertices = nullptr;
    ASSERT_EQ(quad->Lock(0, 0, reinterpret_cast<void**>(&vertices), 0), S_OK);
    for (int i = 0; i < 4; ++i) vertices[i].color = 0xFFFFFF00u;
    ASSERT_EQ(quad->Unlock(), S_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0), S_OK);
    ASSERT_EQ(device_->BeginScene(), S_OK);
    DrawStrip(quad);
    // Reading past the buffer's end is refused, not drawn.
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 3), D3DERR_INVALIDCALL);
    ASSERT_EQ(device_->EndScene(), S_OK);
    EXPECT_EQ(At(Present(), 400, 300), 0xFFFF00u);
}

// The frame read back after Release must still be the one presented before it.
TEST_P(DrawTest, TheLastFrameSurvivesTheDevice) {
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF123456u, 1.0f, 0), S_OK);
    Present();
    device_->Release();
    device_ = nullptr;
    qv::testing::PresentedFrame frame;
    ASSERT_TRUE(qv::testing::ReadLastPresentedFrame(&frame));
    EXPECT_EQ(frame.pixels.at(0), 0x123456u);
}

// Full screen: an 800 x 600 mode, or (as on a display without one) a
// full-screen window showing the back buffer scaled. Either way the frame
// is the 800 x 600 back buffer.
class FullScreenDrawTest : public DrawTest {
protected:
    // Only the windowed flag differs; SetUp and the helpers are shared with DrawTest.
    BOOL Windowed() const override { return FALSE; }
};

// The quad spans clip 0..1 in both axes, which is columns 400..800 and rows 0..300, the top-right
// quarter. Pixel (100,500) keeps the blue clear.
TEST_P(FullScreenDrawTest, DrawsTheBackBufferAndShowsIt) {
    ASSERT_EQ(device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), S_OK);
    IDirect3DVertexBuffer9* quad = Quad(0, 0, 1, 1, 0.5f, 0xFF00FF00u);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FFu, 1.0f, 0), S_OK);
    ASSERT_EQ(device_->BeginScene(), S_OK);
    DrawStrip(quad);
    ASSERT_EQ(device_->EndScene(), S_OK);
    const auto frame = Present();
    EXPECT_EQ(At(frame, 100, 500), 0x0000FFu);
    EXPECT_EQ(At(frame, 700, 100), 0x00FF00u) << "the top-right quarter";
}

// Each TEST_P runs once per listed switch value, which SetUp writes to the registry through
// GetParam.
INSTANTIATE_TEST_SUITE_P(Renderer, DrawTest, ::testing::Values("opengl", "processor"));
INSTANTIATE_TEST_SUITE_P(Renderer, FullScreenDrawTest, ::testing::Values("opengl", "processor"));

}  // namespace
}  // namespace qv::platform
