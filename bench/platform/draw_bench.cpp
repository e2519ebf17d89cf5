// The viewer's scene drawn through the Direct3D layer (HAL device) and
// through raw OpenGL in the same process, frame for frame: prints both frame
// times and the layer's cost as a ratio. Goal: at most 1.05.
//
// Needs a display (run under xvfb-run); says so and exits 0 without one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/platform/raw_gl_scene.h"
#include "quorvane/platform/d3d9.h"
#include "quorvane/platform/win_types_global.h"

namespace {

using qv::bench::SceneVertex;

// Owns the Direct3D objects of the layer path: Open creates the device and fills the vertex
// buffers once, DrawFrame replays the same strips every frame, and the destructor releases
// whatever Open managed to create, even when Open stopped part way through.
class LayerScene {
public:
    ~LayerScene() {
        // Buffers go first, then the device that made them, then the Direct3D object that made the
        // device; a pointer that was never created is skipped.
        for (IDirect3DVertexBuffer9* buffer : buffers_) buffer->Release();
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
    }

    // Returns false if the Direct3D object, the device or any vertex buffer cannot be made;
    // vertices must hold at least kSceneBuffers times kSceneVerticesPerBuffer entries, since each
    // buffer copies its own consecutive slice.
    bool Open(const std::vector<SceneVertex>& vertices) {
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = qv::bench::kSceneWidth;
        pp.BackBufferHeight = qv::bench::kSceneHeight;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Windowed = TRUE;
        pp.EnableAutoDepthStencil = TRUE;
        // This 16-bit depth buffer is the one named in the report's heading.
        pp.AutoDepthStencilFormat = D3DFMT_D16;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;  // measure drawing, not the display
        // The null check sits after the parameters are filled, so a missing Direct3D object and a
        // refused device share one failure exit.
        if (!d3d_ || FAILED(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                              &device_)))
            return false;
        // One buffer holds kSceneVerticesPerBuffer vertices; Lock with offset and size 0 below
        // maps the whole of it.
        const UINT bytes = qv::bench::kSceneVerticesPerBuffer * sizeof(SceneVertex);
        for (int j = 0; j < qv::bench::kSceneBuffers; ++j) {
            IDirect3DVertexBuffer9* buffer = nullptr;
            if (FAILED(device_->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_DIFFUSE,
                                                   D3DPOOL_MANAGED, &buffer, nullptr)))
                return false;
            // The buffer is recorded before it is filled, so the destructor still releases it if a
            // later buffer fails and Open returns early.
            buffers_.push_back(buffer);
            void* data = nullptr;
            buffer->Lock(0, 0, &data, D3DLOCK_NOSYSLOCK);
            // Buffer j takes the slice starting at vertex j times kSceneVerticesPerBuffer.
            std::memcpy(data, vertices.data() + static_cast<std::size_t>(j) * qv::bench::kSceneVerticesPerBuffer, bytes);
            buffer->Unlock();
        }
        // An identity world transform, lighting off so each vertex's diffuse colour reaches the
        // screen unchanged, and culling off so strip triangles are drawn whichever way they wind.
        D3DMATRIX identity{};
        for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
        device_->SetTransform(D3DTS_WORLD, &identity);
        device_->SetRenderState(D3DRS_LIGHTING, FALSE);
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        return true;
    }

    // One frame as the viewer draws it, with the view and projection set
    // per frame as the viewer sets them; returns when the GL has finished.
    void DrawFrame(const qv::bench::SceneMatrix& view, const qv::bench::SceneMatrix& projection) {
        // Clears colour to opaque black and depth to 1.0, the far plane, so any fragment in view
        // passes the depth test.
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        device_->BeginScene();
        device_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        // Only the first kSceneDrawnStrips buffers are drawn, so that count must not exceed the
        // buffers Open created; a strip of n vertices gives n - 2 triangles, for example 1532
        // vertices give 1530.
        for (int j = 0; j < qv::bench::kSceneDrawnStrips; ++j) {
            device_->SetStreamSource(0, buffers_[j], 0, sizeof(SceneVertex));
            device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, qv::bench::kSceneStripVertices - 2);
        }
        device_->EndScene();
        device_->Present(nullptr, nullptr, nullptr, nullptr);
        // These casts rely on SceneMatrix having exactly the layout of D3DMATRIX, sixteen floats.
        device_->SetTransform(D3DTS_PROJECTION, reinterpret_cast<const D3DMATRIX*>(&projection));
        device_->SetTransform(D3DTS_VIEW, reinterpret_cast<const D3DMATRIX*>(&view));
        // Waiting here makes the timer in main stop after the frame's commands have run, not
        // merely after they were queued.
        glFinish();
    }

private:
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    // One vertex buffer per slice of the scene, owned here.
    std::vector<IDirect3DVertexBuffer9*> buffers_;
};

// Everything main builds once; product is view times projection, the single matrix the raw path
// takes, while the layer gets view and projection separately.
struct Scenes {
    LayerScene layer;
    qv::bench::RawGlScene raw;
    qv::bench::SceneMatrix view{}, projection{}, product{};
    bool open = false;
};

Scenes* g_scenes = nullptr;

double SecondsOf(const std::chrono::steady_clock::duration& d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const std::vector<SceneVertex> vertices = qv::bench::SyntheticScene();
    // The camera stands at (500, 30, -500) and looks one unit along +z.
    const float eye[3] = {500.0f, 30.0f, -500.0f}, at[3] = {500.0f, 30.0f, -499.0f};
    Scenes scenes;
    scenes.view = qv::bench::SceneLookAt(eye, at);
    // A vertical field of view of pi/4 (45 degrees), aspect 4/3 to match 800 x 600, near plane 1,
    // far plane 1500.
    scenes.projection = qv::bench::ScenePerspective(3.14159265f / 4, 4.0f / 3.0f, 1.0f, 1500.0f);
    scenes.product = qv::bench::SceneMultiply(scenes.view, scenes.projection);
    std::string why;
    // The raw scene is opened first, and it is the one that writes a reason into why.
    if (!scenes.raw.Open(vertices, &why) || !scenes.layer.Open(vertices)) {
        std::printf("qv_platform_bench: no display or OpenGL (%s); nothing measured\n", why.c_str());
        return 0;
    }
    g_scenes = &scenes;

    // Interleaved rounds, so both paths meet the same machine load; the
    // median frame of each path is reported.
    constexpr int kRounds = 7, kFramesPerRound = 3;
    std::vector<double> layerFrames, rawFrames;
    for (int round = 0; round < kRounds; ++round) {
        for (int frame = 0; frame < kFramesPerRound; ++frame) {
            // The raw scene's context is made current before each of its frames, outside the timed
            // span.
            scenes.raw.MakeCurrent();
            auto start = std::chrono::steady_clock::now();
            scenes.raw.DrawFrame(scenes.product);
            rawFrames.push_back(SecondsOf(std::chrono::steady_clock::now() - start));
        }
        for (int frame = 0; frame < kFramesPerRound; ++frame) {
            auto start = std::chrono::steady_clock::now();
            scenes.layer.DrawFrame(scenes.view, scenes.projection);
            layerFrames.push_back(SecondsOf(std::chrono::steady_clock::now() - start));
        }
    }
    // The lambda sorts its own copy; 7 rounds of 3 frames give 21 samples, so index 10 is the
    // exact middle one.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double layer = median(layerFrames), raw = median(rawFrames);
    std::printf("viewer scene, 765 strips of 1532 vertices, 800x600, 16-bit depth (median of %d frames)\n",
                kRounds * kFramesPerRound);
    std::printf("  raw OpenGL:      %8.2f ms/frame\n", raw * 1e3);
    std::printf("  Direct3D layer:  %8.2f ms/frame\n", layer * 1e3);
    // Above 1 means the layer path is slower than raw OpenGL; the goal allows it five percent.
    std::printf("  layer / raw:     %8.3f (goal: at most 1.05)\n", layer / raw);
    benchmark::Shutdown();
    return 0;
}
