// The processor renderer against the OpenGL one: the same scenes drawn by
// both under X, read back after Present and compared pixel by pixel. Nearly
// every pixel within 2 levels a channel, none off by more than 16 (a pixel
// on an edge may take the neighbouring triangle's colour), and wherever a
// depth test decides, the same winner. The portable kernels and the AVX2
// ones give the same frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/test_hooks.h"
#include "platform/win_kernel.h"
#include "support/prerequisite.h"
#include "tests/app/test_support.h"

namespace qv::viewer {
namespace {

struct Vertex {
    float x, y, z;
    D3DCOLOR color;
};

using Scene = std::function<void(IDirect3DDevice9* device)>;

constexpr D3DMATRIX kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// Normalised device x and y of the point (px, py) of the 800 x 600 frame
// (pixel units, top row 0).
float NdcX(float px) { return px / 400.0f - 1.0f; }
float NdcY(float py) { return 1.0f - py / 300.0f; }

// Draws `vertices` as `type` with the current state.
void DrawVertices(IDirect3DDevice9* device, D3DPRIMITIVETYPE type, UINT primitives,
                  const std::vector<Vertex>& vertices) {
    IDirect3DVertexBuffer9* buffer = nullptr;
    const UINT bytes = static_cast<UINT>(vertices.size() * sizeof(Vertex));
    ASSERT_EQ(device->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPOOL_MANAGED,
                                         &buffer, nullptr),
              S_OK);
    void* data = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, &data, 0), S_OK);
    std::memcpy(data, vertices.data(), bytes);
    buffer->Unlock();
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    device->SetStreamSource(0, buffer, 0, sizeof(Vertex));
    EXPECT_EQ(device->DrawPrimitive(type, 0, primitives), S_OK);
    device->SetStreamSource(0, nullptr, 0, 0);
    buffer->Release();
}

// The frame `scene` draws on a device of `depthFormat` with the renderer
// the registry switch names.
qv::testing::PresentedFrame DrawWith(const char* renderer, D3DFORMAT depthFormat, const Scene& scene) {
    qv::testing::SetRegistryString("QuorvaneRenderer", renderer);
    qv::testing::PresentedFrame frame;
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 800;
    pp.BackBufferHeight = 600;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = depthFormat;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    IDirect3DDevice9* device = nullptr;
    if (d3d != nullptr &&
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device) == S_OK) {
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetTransform(D3DTS_WORLD, &kIdentity);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        device->BeginScene();
        scene(device);
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        EXPECT_TRUE(qv::testing::ReadLastPresentedFrame(&frame));
        device->Release();
    } else {
        ADD_FAILURE() << "no " << renderer << " device on this display";
    }
    if (d3d != nullptr) d3d->Release();
    qv::testing::ClearRegistryValue("QuorvaneRenderer");
    return frame;
}

struct Difference {
    double closeShare = 0.0;  // pixels within 2 levels in every channel
    int largest = 0;          // the largest difference of a channel
    int largestX = 0, largestY = 0;
    int farOff = 0;           // pixels off by more than 16
};

Difference Compare(const qv::testing::PresentedFrame& a, const qv::testing::PresentedFrame& b) {
    Difference d;
    std::size_t close = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        int worst = 0;
        for (int shift : {0, 8, 16}) {
            const int ca = static_cast<int>(a.pixels[i] >> shift & 0xFF), cb = static_cast<int>(b.pixels[i] >> shift & 0xFF);
            worst = std::max(worst, std::abs(ca - cb));
        }
        close += worst <= 2;
        d.farOff += worst > 16;
        if (worst > d.largest) {
            d.largest = worst;
            d.largestX = static_cast<int>(i % a.width);
            d.largestY = static_cast<int>(i / a.width);
        }
    }
    d.closeShare = a.pixels.empty() ? 0.0 : static_cast<double>(close) / static_cast<double>(a.pixels.size());
    return d;
}

// `outliers`: how many pixels may be off by more than 16 (see the viewer's
// frames below); 0 for the scenes made here.
void ExpectSamePicture(const char* name, const qv::testing::PresentedFrame& gl,
                       const qv::testing::PresentedFrame& processor, int outliers = 0) {
    ASSERT_EQ(gl.width, 800u) << name;
    ASSERT_EQ(processor.width, 800u) << name;
    ASSERT_EQ(gl.pixels.size(), processor.pixels.size()) << name;
    const Difference d = Compare(gl, processor);
    EXPECT_GE(d.closeShare, 0.99) << name;
    if (outliers > 0) {
        EXPECT_LE(d.farOff, outliers) << name;
        return;
    }
    EXPECT_LE(d.largest, 16) << name << ": pixel (" << d.largestX << ", " << d.largestY << ") GL 0x" << std::hex
                             << gl.pixels[std::size_t(d.largestY) * 800 + std::size_t(d.largestX)] << ", processor 0x"
                             << processor.pixels[std::size_t(d.largestY) * 800 + std::size_t(d.largestX)];
}

class RendererPictures : public ::testing::Test {
protected:
    void SetUp() override {
        QV_REQUIRE(std::getenv("DISPLAY") != nullptr, "an X display (run under xvfb-run)");
    }
};

// A quad of two triangles in other colours: the shared diagonal and the
// outer edges fall exactly on pixel centres or pixel edges.
std::vector<Vertex> Quad(float left, float top, float right, float bottom, float z, D3DCOLOR first,
                         D3DCOLOR second) {
    return {{NdcX(left), NdcY(top), z, first},     {NdcX(right), NdcY(top), z, first},
            {NdcX(left), NdcY(bottom), z, first},  {NdcX(right), NdcY(top), z, second},
            {NdcX(right), NdcY(bottom), z, second}, {NdcX(left), NdcY(bottom), z, second}};
}

// A perspective projection for row vectors: near 1, far 100, 90 degrees.
D3DMATRIX Perspective() {
    D3DMATRIX m{};
    m.m[0][0] = 0.75f;
    m.m[1][1] = 1.0f;
    m.m[2][2] = 100.0f / 99.0f;
    m.m[2][3] = 1.0f;
    m.m[3][2] = -100.0f / 99.0f;
    return m;
}

struct PrimitiveCase {
    const char* name;
    D3DFORMAT depth;
    Scene scene;
};

TEST_F(RendererPictures, PrimitivesMatchTheGlPath) {
    const PrimitiveCase cases[] = {
        {"triangles on pixel centres and edges", D3DFMT_D16,
         [](IDirect3DDevice9* device) {
             device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
             // Corners on pixel edges, on pixel centres, and a thin sliver.
             DrawVertices(device, D3DPT_TRIANGLELIST, 2, Quad(10, 10, 30, 30, 0.5f, 0xFFFF0000u, 0xFF00FF00u));
             DrawVertices(device, D3DPT_TRIANGLELIST, 2, Quad(40.5f, 10.5f, 60.5f, 30.5f, 0.5f, 0xFFFF0000u, 0xFF00FF00u));
             DrawVertices(device, D3DPT_TRIANGLELIST, 1,
                          {{NdcX(70), NdcY(10), 0.5f, 0xFFFFFFFFu},
                           {NdcX(400), NdcY(12.5f), 0.5f, 0xFF0000FFu},
                           {NdcX(70), NdcY(11), 0.5f, 0xFFFFFF00u}});
             // A shaded triangle of Gouraud colour, big enough to see the interpolation.
             DrawVertices(device, D3DPT_TRIANGLELIST, 1,
                          {{NdcX(100), NdcY(100), 0.2f, 0xFFFF0000u},
                           {NdcX(700), NdcY(150), 0.6f, 0xFF00FF00u},
                           {NdcX(300), NdcY(550), 0.9f, 0xFF0000FFu}});
         }},
        {"fan and strip", D3DFMT_D24S8,
         [](IDirect3DDevice9* device) {
             device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
             std::vector<Vertex> fan = {{NdcX(200), NdcY(300), 0.5f, 0xFFFFFFFFu}};
             for (int i = 0; i <= 6; ++i) {
                 const float angle = static_cast<float>(i) * 0.9f;
                 fan.push_back({NdcX(200 + 150 * std::cos(angle)), NdcY(300 + 150 * std::sin(angle)), 0.5f,
                                i % 2 ? 0xFFFF8000u : 0xFF0080FFu});
             }
             DrawVertices(device, D3DPT_TRIANGLEFAN, 6, fan);
             std::vector<Vertex> strip;
             for (int i = 0; i < 10; ++i)
                 strip.push_back({NdcX(450 + 30.3f * static_cast<float>(i / 2)), NdcY(i % 2 ? 400.7f : 250.2f), 0.3f,
                                  0xFF000000u | static_cast<D3DCOLOR>(i * 25) << 8 | 0x40u});
             DrawVertices(device, D3DPT_TRIANGLESTRIP, 8, strip);
         }},
        {"strip crossing the near plane", D3DFMT_D16,
         [](IDirect3DDevice9* device) {
             device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
             const D3DMATRIX projection = Perspective();
             device->SetTransform(D3DTS_PROJECTION, &projection);
             // A floor from behind the eye to far ahead, below it.
             std::vector<Vertex> strip;
             for (int i = 0; i < 8; ++i) {
                 const float z = -6.0f + 10.0f * static_cast<float>(i / 2);
                 strip.push_back({i % 2 ? 5.0f : -5.0f, -2.0f, z,
                                  i % 2 ? 0xFFFFC040u : 0xFF40C0FFu});
             }
             DrawVertices(device, D3DPT_TRIANGLESTRIP, 6, strip);
         }},
        {"points", D3DFMT_D16,
         [](IDirect3DDevice9* device) {
             std::vector<Vertex> points;
             for (int i = 0; i < 40; ++i)
                 points.push_back({NdcX(20.3f + 17.0f * static_cast<float>(i)), NdcY(30.7f + 3.0f * static_cast<float>(i)),
                                   0.5f, 0xFFFFFF00u});
             DrawVertices(device, D3DPT_POINTLIST, 40, points);
         }},
        {"culling modes", D3DFMT_D16,
         [](IDirect3DDevice9* device) {
             // Clockwise on the screen (the front) and counter-clockwise, under each mode.
             const DWORD modes[] = {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW};
             for (int m = 0; m < 3; ++m) {
                 device->SetRenderState(D3DRS_CULLMODE, modes[m]);
                 const float top = 50.0f + 180.0f * static_cast<float>(m);
                 DrawVertices(device, D3DPT_TRIANGLELIST, 2,
                              {{NdcX(100), NdcY(top), 0.5f, 0xFFFF0000u},
                               {NdcX(300), NdcY(top), 0.5f, 0xFFFF0000u},
                               {NdcX(100), NdcY(top + 150), 0.5f, 0xFFFF0000u},
                               {NdcX(400), NdcY(top), 0.5f, 0xFF00FF00u},
                               {NdcX(400), NdcY(top + 150), 0.5f, 0xFF00FF00u},
                               {NdcX(600), NdcY(top), 0.5f, 0xFF00FF00u}});
             }
         }},
    };
    for (const PrimitiveCase& c : cases) {
        const qv::testing::PresentedFrame gl = DrawWith("opengl", c.depth, c.scene);
        const qv::testing::PresentedFrame processor = DrawWith("processor", c.depth, c.scene);
        ExpectSamePicture(c.name, gl, processor);
    }
}

// Two quads at one depth, the second drawn under each compare function: the
// pixel the depth test gives to either is the same in both renderers.
TEST_F(RendererPictures, DepthTestPicksTheSameWinner) {
    const D3DFORMAT formats[] = {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D32};
    const DWORD compares[] = {D3DCMP_LESS, D3DCMP_LESSEQUAL, D3DCMP_EQUAL, D3DCMP_GREATER, D3DCMP_NOTEQUAL,
                              D3DCMP_GREATEREQUAL, D3DCMP_ALWAYS, D3DCMP_NEVER};
    for (D3DFORMAT format : formats) {
        const Scene scene = [&](IDirect3DDevice9* device) {
            device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
            for (int i = 0; i < 8; ++i) {
                const float left = 20.0f + 95.0f * static_cast<float>(i);
                device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
                DrawVertices(device, D3DPT_TRIANGLELIST, 2, Quad(left, 100, left + 80, 300, 0.4f, 0xFFFF0000u, 0xFFFF0000u));
                // A tilted plane through the first one: ties along a line, in front and behind.
                device->SetRenderState(D3DRS_ZFUNC, compares[i]);
                DrawVertices(device, D3DPT_TRIANGLELIST, 2,
                             {{NdcX(left), NdcY(100), 0.2f, 0xFF00FF00u}, {NdcX(left + 80), NdcY(100), 0.2f, 0xFF00FF00u},
                              {NdcX(left), NdcY(300), 0.6f, 0xFF00FF00u}, {NdcX(left + 80), NdcY(100), 0.2f, 0xFF00FF00u},
                              {NdcX(left + 80), NdcY(300), 0.6f, 0xFF00FF00u}, {NdcX(left), NdcY(300), 0.6f, 0xFF00FF00u}});
                // Exactly the first quad's depth.
                DrawVertices(device, D3DPT_TRIANGLELIST, 2, Quad(left, 350, left + 80, 550, 0.4f, 0xFFFF0000u, 0xFFFF0000u));
                DrawVertices(device, D3DPT_TRIANGLELIST, 2, Quad(left, 350, left + 80, 550, 0.4f, 0xFF0000FFu, 0xFF0000FFu));
                // Further writes switched off: the third quad still tests against the first.
                device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
                DrawVertices(device, D3DPT_TRIANGLELIST, 2, Quad(left + 20, 380, left + 60, 420, 0.1f, 0xFFFFFFFFu, 0xFFFFFFFFu));
                device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
            }
        };
        const qv::testing::PresentedFrame gl = DrawWith("opengl", format, scene);
        const qv::testing::PresentedFrame processor = DrawWith("processor", format, scene);
        ASSERT_EQ(gl.pixels.size(), processor.pixels.size());
        // Only the tilted plane's tie line may differ, by a pixel row at most.
        std::size_t differing = 0;
        for (std::size_t i = 0; i < gl.pixels.size(); ++i) differing += gl.pixels[i] != processor.pixels[i];
        EXPECT_LE(differing, 8u * 80u) << "depth format " << format;
        for (int i = 0; i < 8; ++i) {
            const std::size_t at = std::size_t{450} * 800 + std::size_t(60 + 95 * i);
            EXPECT_EQ(gl.pixels[at], processor.pixels[at]) << "the tie under compare " << compares[i];
        }
    }
}

// The viewer's own frame as its camera flies round: both renderers draw the
// same picture.
class ViewerPictures : public RendererPictures {
protected:
    // The viewer's frame with `renderer` for a camera at `eye` heading `yaw`.
    static qv::testing::PresentedFrame ViewerFrame(const char* renderer, const Vec3& eye, float yaw) {
        qv::testing::SetRegistryString("QuorvaneRenderer", renderer);
        test::ResetViewerState();
        HWND window = CreateViewerWindow(nullptr);
        g_windowed = true;
        InitDirect3D(window);
        qv::testing::PresentedFrame frame;
        if (g_device != nullptr) {
            {
                test::WorkingDirectory cwd(std::filesystem::path(QV_DEFAULT_HEIGHT_MAP).parent_path());
                SetupScene();
            }
            g_camera->SetPosition(eye.x, eye.y, eye.z);
            g_camera->SetAngles(yaw, 0.0f, 0.0f);
            g_device->SetTransform(D3DTS_PROJECTION, g_camera->GetProjection());
            g_device->SetTransform(D3DTS_VIEW, g_camera->GetView());
            RenderFrame();
            EXPECT_TRUE(qv::testing::ReadLastPresentedFrame(&frame));
        } else {
            ADD_FAILURE() << "no " << renderer << " device";
        }
        test::ResetViewerState();
        if (window) DestroyWindow(window);
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
        qv::testing::ClearRegistryValue("QuorvaneRenderer");
        return frame;
    }
};

struct Pose {
    const char* name;
    Vec3 eye;
    float yaw;
};

TEST_F(ViewerPictures, FramesAtSeveralCameraAnglesMatchTheGlPath) {
    const Pose poses[] = {
        {"start, looking along +z", {500.0f, 30.0f, -500.0f}, 0.0f},
        {"a quarter turn", {520.0f, 30.0f, -480.0f}, 1.57f},
        {"looking back over the field", {300.0f, 30.0f, -200.0f}, 3.6f},
        {"low, near the edge", {20.0f, 14.0f, -740.0f}, 5.5f},
    };
    for (const Pose& pose : poses) {
        const qv::testing::PresentedFrame gl = ViewerFrame("opengl", pose.eye, pose.yaw);
        const qv::testing::PresentedFrame processor = ViewerFrame("processor", pose.eye, pose.yaw);
        // On the horizon a pixel covers many cells of the field, whose
        // depths lie within one step of the 16-bit depth buffer: which
        // cell's colour wins there turns on the last bit of the vertex
        // transform, which the GL's shader computes with fused
        // multiply-adds. A pixel or two of a frame may take another
        // cell's colour.
        ExpectSamePicture(pose.name, gl, processor, 4);
    }
}

// The portable kernels give the frame the AVX2 ones give.
TEST_F(ViewerPictures, PortableKernelsDrawTheSameFrame) {
    const Vec3 eye{500.0f, 30.0f, -500.0f};
    const qv::testing::PresentedFrame vector = ViewerFrame("processor", eye, 0.7f);
    // The same processor without AVX2 (leaf 7 reports nothing).
    qv::testing::ProcessorOverride answers;
    for (std::uint32_t leaf : {0u, 1u, 0x80000000u, 0x80000001u}) {
        qv::platform::CpuidResult r{};
        qv::platform::Cpuid(leaf, &r);
        answers.leaves.push_back({leaf, r.eax, r.ebx, r.ecx, r.edx});
    }
    answers.osFeatures = {PF_XMMI_INSTRUCTIONS_AVAILABLE, PF_XMMI64_INSTRUCTIONS_AVAILABLE};
    answers.architecture = PROCESSOR_ARCHITECTURE_INTEL;
    qv::testing::OverrideProcessor(answers);
    const qv::testing::PresentedFrame portable = ViewerFrame("processor", eye, 0.7f);
    qv::testing::ResetProcessor();
    ASSERT_EQ(vector.pixels.size(), portable.pixels.size());
    EXPECT_TRUE(vector.pixels == portable.pixels);
}

}  // namespace
}  // namespace qv::viewer
